/*
 * Builds the notes home and keeps it in step with a HomeController. A horizontal body holds a side
 * pane, a list column (a header stack, search, a banner slot, tag chips and a list stack) and an
 * editor pane. It switches between a wide layout and a narrow one, where a floating new-note
 * button and the avatar menu take the side pane's place. The controller's signals drive the
 * refresh methods, which copy its state into widgets and into cardState_, the card state shared
 * with the list model and view. User actions go back to the controller, the asynchronous ones
 * through detach. An application-wide event filter sends key presses to handleHomeKey for
 * shortcuts, Tab order and F6 region moves.
 */
#include "workspace/home/home_screen.h"

#include "core/async_utils.h"
#include "core/clock.h"
#include "core/session_holder.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_logo.h"
#include "shell/app_style.h"
#include "shell/focus_group.h"
#include "shell/navigator.h"
#include "shell/page_frame.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#if MARLIX_HAVE_NOTE_EDITOR
#include "workspace/editor/note_editor_screen.h"
#endif
#include "workspace/home/home_menu.h"
#include "workspace/home/home_widgets.h"
#include "workspace/home/note_list_model.h"
#include "workspace/home/note_list_view.h"
#include "workspace/home/side_pane.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QWindow>

namespace marlix {

namespace {

// In the wide layout the list column has exactly this width; in the narrow one it takes all of the
// width.
constexpr int kListColumnWidth = 400;

// A widget that paints one colour over its whole area from the palette.
class FilledBox : public QWidget {
public:
    // The card fill paints the palette's panel colour, not its card colour.
    enum class Fill { paper, line, card };
    FilledBox(Fill fill, QWidget *parent = nullptr) : QWidget(parent), fill_(fill) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette pal = paletteOf(this);
        QPainter p(this);
        p.fillRect(rect(), fill_ == Fill::paper ? pal.paper : fill_ == Fill::line ? pal.line : pal.panel);
    }

private:
    Fill fill_;
};

// The search field's box: card colour, line-coloured border, the search icon at the start.
class SearchBox : public QWidget {
public:
    explicit SearchBox(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppPalette pal = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half of the widest pen (1.5 px when focused), so the whole border stroke stays
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setBrush(pal.card);
        // Focus is read on every paint; HomeScreen::eventFilter repaints this box when the field
        // gains or loses the focus.
        const bool focused = findChild<QLineEdit *>() && findChild<QLineEdit *>()->hasFocus();
        p.setPen(QPen(focused ? pal.accent : pal.line, focused ? 1.5 : 1));
        p.drawRoundedRect(box, AppStyle::kInputRadius, AppStyle::kInputRadius);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The icon is 18 px square and sits 14 px from the start edge; in right to left its x is
        // width − 32. The field's 42 px start margin leaves a 10 px gap after it.
        const qreal x = rtl ? width() - 14 - 18 : 14;
        drawGlyph(&p, Glyph::search, QRectF(x, (height() - 18) / 2.0, 18, 18), pal.muted);
    }
};

QToolButton *makeBarButton(QWidget *parent, const QString &objectName)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(40, 40);
    return button;
}

// Walks from the widget up through its parents and lets the first text editor found decide: a
// QLineEdit always counts, even when read-only, while a QTextEdit or QPlainTextEdit counts only
// when not read-only. The walk stops at the first other scroll area, so a widget inside a scrolled
// list is not taken for typing because of an editor further up.
bool isTextInput(const QWidget *widget)
{
    for (auto *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
            || qobject_cast<const QPlainTextEdit *>(w))
            return !w->property("readOnly").toBool() || qobject_cast<const QLineEdit *>(w);
        if (qobject_cast<const QAbstractScrollArea *>(w))
            break;
    }
    return false;
}

} // namespace

HomeScreen::HomeScreen(HomeServices services, QWidget *parent)
    : QWidget(parent), controller_(nullptr), services_(std::move(services))
{
    setObjectName(QStringLiteral("homeScreen"));
    // The default clock is set before the controller is built, so that the controller and the card
    // times read the same clock.
    if (!services_.clock)
        services_.clock = systemClock();
    controller_ = new HomeController(this, services_);
    // With the defaults the controller filled in, so the editors share them.
    services_ = controller_->services();

    body_ = new QHBoxLayout(this);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);

    buildSidePane();
    dividerStart_ = new FilledBox(FilledBox::Fill::line, this);
    dividerStart_->setFixedWidth(1);

    // The list column: header, search, banner slot, chips, list.
    listColumn_ = new QWidget(this);
    listColumn_->setObjectName(QStringLiteral("notes-list"));
    auto *column = new QVBoxLayout(listColumn_);
    column->setContentsMargins(20, 18, 20, 0);
    column->setSpacing(12);
    buildHeader();
    column->addWidget(header_);

    searchBox_ = new SearchBox(listColumn_);
    searchBox_->setObjectName(QStringLiteral("notes-search"));
    searchBox_->setFixedHeight(48);
    auto *searchLayout = new QHBoxLayout(searchBox_);
    // These margins suit left to right; placeSearchIconRoom sets them for the actual direction.
    searchLayout->setContentsMargins(42, 0, 14, 0);
    search_ = new QLineEdit(searchBox_);
    search_->setObjectName(QStringLiteral("notesSearchField"));
    search_->setFrame(false);
    search_->setClearButtonEnabled(true);
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // The screen also filters the field's own events, to repaint the box's border when the focus
    // changes.
    search_->installEventFilter(this);
    searchLayout->addWidget(search_);
    connect(search_, &QLineEdit::textChanged, controller_, &HomeController::onSearchChanged);
    column->addWidget(searchBox_);

    bannerSlot_ = new QVBoxLayout;
    bannerSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bannerSlot_);

    chipsArea_ = new QScrollArea(listColumn_);
    chipsArea_->setObjectName(QStringLiteral("tagChips"));
    chipsArea_->setFrameShape(QFrame::NoFrame);
    chipsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipsArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsArea_->setWidgetResizable(true);
    chipsArea_->viewport()->setAutoFillBackground(false);
    chipsArea_->setAutoFillBackground(false);
    chipsRow_ = new QWidget;
    chipsRow_->setAutoFillBackground(false);
    auto *chipsLayout = new QHBoxLayout(chipsRow_);
    chipsLayout->setContentsMargins(0, 0, 0, 0);
    // The spacing is reduced by each chip's focus-ring room on both sides, so the visible gap
    // between two chips stays 8 px.
    chipsLayout->setSpacing(8 - 2 * kFocusRingRoom); // with the chips' rooms for their focus rings
    chipsArea_->setWidget(chipsRow_);
    // The chips are one Tab stop with Left and Right between them; the area itself takes none.
    chipsArea_->setFocusPolicy(Qt::NoFocus);
    chipFocus_ = new FocusGroup(chipsRow_, Qt::Horizontal);
    // Hidden until refreshChips finds tags while the layout is narrow.
    chipsArea_->hide();
    column->addWidget(chipsArea_);

    // The stack's three pages are the progress ring, the list and the empty message; refresh picks
    // one.
    listStack_ = new QStackedWidget(listColumn_);
    progress_ = new ProgressRing(listStack_);
    model_ = new NoteListModel(this);
    // A locked note's accessible name is its name with the locked text appended; notes without a
    // title use the untitled text.
    model_->setAccessibleNameOf([](const NoteRecord &note) {
        const AppTexts &texts = currentTexts();
        if (note.locked)
            return noteNameForMessages(note, texts.untitledNote()) + QStringLiteral(", ") + texts.lockedNote();
        return noteNameForMessages(note, texts.untitledNote());
    });
    model_->setAccessibleDescriptionOf([this](const NoteRecord &note) {
        // Uses the same time snapshot as the painted cards, so the spoken and the drawn relative
        // times agree.
        return noteCardDescription(note, cardState_.now, currentTexts());
    });
    // The view reads cardState_ through a pointer, so refreshCardState's changes reach it without
    // being passed again.
    list_ = new NoteListView(model_, &cardState_, controller_->seenIds(), listStack_);
    emptyMessage_ = new EmptyListMessage(listStack_);
    listStack_->addWidget(progress_);
    listStack_->addWidget(list_);
    listStack_->addWidget(emptyMessage_);
    column->addWidget(listStack_, 1);

    // A new query starts at its first result, not at the offset of the previous one.
    connect(controller_, &HomeController::searchApplied, list_, &QAbstractItemView::scrollToTop);
    // detach starts the controller's coroutine without the handler waiting for it.
    connect(list_, &NoteListView::cardTapped, controller_, [this](const QString &id, Qt::KeyboardModifiers m) {
        detach(controller_->onNoteCardTap(id, m));
    });
    connect(list_, &NoteListView::cardLongPressed, controller_,
            [this](const QString &id) { detach(controller_->toggleNoteSelection(id)); });
    connect(list_, &NoteListView::cardContextMenu, controller_, [this](const QString &id, const QPoint &pos) {
        detach(controller_->showNoteContextMenu(id, pos));
    });

    dividerEnd_ = new FilledBox(FilledBox::Fill::line, this);
    dividerEnd_->setFixedWidth(1);
    editorPane_ = new QStackedWidget(this);
    editorPane_->setObjectName(QStringLiteral("editorPane"));
    buildEmptyPane();
    editorPane_->addWidget(emptyPane_);

    body_->addWidget(sidePane_);
    body_->addWidget(dividerStart_);
    body_->addWidget(listColumn_);
    body_->addWidget(dividerEnd_);
    body_->addWidget(editorPane_, 1);

    // The button is a child of the screen, outside the body layout, and floats over it;
    // placeNewNoteButton positions it.
    fab_ = new NewNoteButton(this);
    connect(fab_, &NewNoteButton::clicked, controller_, [this] { detach(controller_->openNote()); });
    // The template gallery, or its stand-in until the gallery is wired in.
    connect(fab_, &NewNoteButton::longPressed, this,
            [this] { detach(controller_->runHomeMenuAction(QLatin1String(homeAction::templates))); });

    // changed rebuilds everything; the narrower signals refresh only the header, chips or side
    // pane they affect.
    connect(controller_, &HomeController::changed, this, &HomeScreen::refresh);
    connect(controller_, &HomeController::notesCountChanged, this, [this] {
        refreshHeader();
        refreshSidePane();
    });
    connect(controller_, &HomeController::tagsChanged, this, [this] {
        refreshChips();
        refreshSidePane();
    });
    connect(controller_, &HomeController::tagCountsChanged, this, &HomeScreen::refreshSidePane);
    connect(avatar_, &QToolButton::clicked, this, &HomeScreen::showHomeMenu);
    connect(controller_, &HomeController::paneChanged, this, &HomeScreen::refreshPane);

    // Installed on the application so shortcuts work whichever widget has the focus; the
    // destructor removes it.
    qApp->installEventFilter(this);
    // On this first call the layout is applied whatever its value, and the refresh of chips and
    // card state is skipped because refresh follows.
    applyLayout(isWideLayout(width()));
    placeSearchIconRoom();
    refreshTexts();
    refresh();
    // Started last, so whatever the controller emits finds every widget built.
    controller_->start();
}

HomeScreen::~HomeScreen()
{
    qApp->removeEventFilter(this);
}

// Building -----------------------------------------------------------------------------------

void HomeScreen::buildHeader()
{
    // Page 0 is the normal row with title, count and avatar; page 1 is the selection bar;
    // refreshHeader picks one.
    header_ = new QStackedWidget(listColumn_);
    header_->setFixedHeight(48);

    auto *normal = new QWidget(header_);
    auto *row = new QHBoxLayout(normal);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    title_ = new QLabel(normal);
    title_->setObjectName(QStringLiteral("homeTitle"));
    title_->setFont(appFont(28, QFont::DemiBold, true));
    count_ = new QLabel(normal);
    count_->setObjectName(QStringLiteral("notesCount"));
    count_->setFont(appFont(14));
    avatar_ = new AvatarButton(normal);
    avatar_->setObjectName(QStringLiteral("avatarButton"));
    avatar_->setFocusPolicy(Qt::StrongFocus);
    avatar_->setCursor(Qt::PointingHandCursor);
    avatar_->setAttribute(Qt::WA_Hover, true);
    avatar_->setFont(appFont(16, QFont::Bold));
    avatar_->setFixedSize(40, 40);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(count_, 0, Qt::AlignBaseline);
    row->addStretch(1);
    row->addWidget(avatar_);
    header_->addWidget(normal);

    selectionBar_ = new QWidget(header_);
    selectionBar_->setObjectName(QStringLiteral("selectionBar"));
    auto *bar = new QHBoxLayout(selectionBar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    cancelSelection_ = makeBarButton(selectionBar_, QStringLiteral("cancelSelection"));
    selectedCount_ = new QLabel(selectionBar_);
    selectedCount_->setObjectName(QStringLiteral("selectedCount"));
    selectedCount_->setFont(appFont(16, QFont::Bold));
    // Ignored horizontally, so a long count text gives up its width instead of pushing the action
    // buttons out.
    selectedCount_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    selectAll_ = makeBarButton(selectionBar_, QStringLiteral("selectAll"));
    pinAction_ = makeBarButton(selectionBar_, QStringLiteral("pinSelection"));
    blurAction_ = makeBarButton(selectionBar_, QStringLiteral("blurSelection"));
    archiveAction_ = makeBarButton(selectionBar_, QStringLiteral("archiveSelection"));
    trashAction_ = makeBarButton(selectionBar_, QStringLiteral("trashSelection"));
    bar->addWidget(cancelSelection_);
    bar->addWidget(selectedCount_, 1);
    for (auto *button : {selectAll_, pinAction_, blurAction_, archiveAction_, trashAction_})
        bar->addWidget(button);
    header_->addWidget(selectionBar_);

    // Clearing and select-all happen at once; pin, blur, archive and trash run as coroutines.
    connect(cancelSelection_, &QToolButton::clicked, this, [this] { controller_->clearSelection(); });
    connect(selectAll_, &QToolButton::clicked, this, [this] { controller_->toggleSelectAll(); });
    connect(pinAction_, &QToolButton::clicked, this, [this] { detach(controller_->togglePinOfSelection()); });
    connect(blurAction_, &QToolButton::clicked, this, [this] { detach(controller_->toggleBlurOfSelection()); });
    connect(archiveAction_, &QToolButton::clicked, this, [this] { detach(controller_->archiveSelectedNotes()); });
    connect(trashAction_, &QToolButton::clicked, this, [this] { detach(controller_->trashSelectedNotes()); });
}

void HomeScreen::buildSidePane()
{
    sidePane_ = new SidePane(this);
    connect(sidePane_, &SidePane::newNoteRequested, this, [this] { detach(controller_->openNote()); });
    connect(sidePane_, &SidePane::allNotesRequested, this, [this] { controller_->clearTagFilter(); });
    connect(sidePane_, &SidePane::tagRequested, this, [this](const QString &id) { controller_->toggleTagFilter(id); });
    // Queued: a page pushed from here must not arrive inside the click that asked for it.
    connect(sidePane_, &SidePane::actionRequested, this,
            [this](const QString &action) { detach(controller_->runHomeMenuAction(action)); }, Qt::QueuedConnection);
}

void HomeScreen::buildEmptyPane()
{
    // Shown in the editor pane whenever no note is open there.
    emptyPane_ = new FilledBox(FilledBox::Fill::paper, editorPane_);
    emptyPane_->setObjectName(QStringLiteral("emptyEditorPane"));
    auto *layout = new QVBoxLayout(emptyPane_);
    layout->setSpacing(14);
    layout->addStretch(1);
    auto *logo = new AppLogo(72, emptyPane_);
    auto *fade = new QGraphicsOpacityEffect(logo);
    fade->setOpacity(0.85);
    logo->setGraphicsEffect(fade);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    emptyPaneText_ = new QLabel(emptyPane_);
    emptyPaneText_->setFont(appFont(16));
    emptyPaneText_->setAlignment(Qt::AlignCenter);
    emptyPaneText_->setWordWrap(true);
    emptyPaneText_->setContentsMargins(32, 0, 32, 0);
    layout->addWidget(emptyPaneText_);
    emptyPaneNewNote_ = makeOutlinedButton(QString(), emptyPane_);
    emptyPaneNewNote_->setObjectName(QStringLiteral("emptyPaneNewNote"));
    layout->addWidget(emptyPaneNewNote_, 0, Qt::AlignHCenter);
    // Names the same shortcut that handleHomeKey handles for a new note.
    emptyPaneHint_ = new QLabel(QStringLiteral("Ctrl+N"), emptyPane_);
    emptyPaneHint_->setFont(appFont(12));
    layout->addWidget(emptyPaneHint_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(emptyPaneNewNote_, &QPushButton::clicked, this, [this] { detach(controller_->openNote()); });
}

// State to screen ------------------------------------------------------------------------------

QWidget *HomeScreen::newNoteButton() const
{
    return fab_;
}

QWidget *HomeScreen::editorPane() const
{
    return editorPane_;
}

QWidget *HomeScreen::tagChips() const
{
    return chipsArea_;
}

QWidget *HomeScreen::avatarButton() const
{
    return avatar_;
}

QWidget *HomeScreen::emptyListMessage() const
{
    return emptyMessage_;
}

// Every item in the slot is removed and its widget deleted later, then the new banner, if any, is
// added; a null banner just clears the slot.
void HomeScreen::setUpdateBanner(QWidget *banner)
{
    while (auto *item = bannerSlot_->takeAt(0)) {
        if (auto *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (banner)
        bannerSlot_->addWidget(banner);
}

// Without a navigator the screen counts as on top while it is visible; otherwise only when the top
// route is the screen itself or contains it.
bool HomeScreen::isTopRoute() const
{
    auto *nav = Navigator::of(this);
    if (!nav)
        return isVisible();
    auto *top = nav->topRoute();
    return top && (static_cast<const QWidget *>(top) == this || top->isAncestorOf(this));
}

// Nothing happens without a navigator. An injected pushEditorPage takes precedence; otherwise the
// built-in editor page is pushed when it is compiled in.
void HomeScreen::pushEditor(NoteEditorOptions options)
{
    auto *nav = Navigator::of(this);
    if (!nav)
        return;
    if (services_.pushEditorPage)
        services_.pushEditorPage(nav, std::move(options));
#if MARLIX_HAVE_NOTE_EDITOR
    else
        pushNoteEditorPage(nav, std::move(options), services_.editorServices);
#endif
}

void HomeScreen::applyLayout(bool wide)
{
    // After the first call nothing happens unless the width crosses between wide and narrow, so
    // every resize within one layout returns here.
    if (layoutKnown_ && wide == wide_)
        return;
    const bool first = !layoutKnown_;
    layoutKnown_ = true;
    wide_ = wide;
    sidePane_->setVisible(wide);
    dividerStart_->setVisible(wide);
    dividerEnd_->setVisible(wide);
    // The pane and its editor stay alive while hidden: text typed there is kept and saved.
    editorPane_->setVisible(wide);
    // Wide fixes the column at 400 px; narrow lifts both limits and, with stretch 1 below, lets it
    // fill the width left by the hidden panes.
    if (wide)
        listColumn_->setFixedWidth(kListColumnWidth);
    else {
        listColumn_->setMinimumWidth(0);
        listColumn_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    body_->setStretchFactor(listColumn_, wide ? 0 : 1);
    fab_->setVisible(!wide);
    avatar_->setVisible(!wide);
    if (!wide) {
        placeNewNoteButton();
        fab_->raise();
        // The entrance plays each time the narrow layout is entered, the first one included.
        fab_->playEntrance();
    }
    if (!first) {
        refreshChips();
        refreshCardState();
        // Laid out now, not at the next turn of the event loop: the size that brings the wide
        // layout usually comes as the home is first shown, and its first frame would otherwise
        // show the narrow column squeezed, without the side pane.
        if (QLayout *own = layout())
            own->activate();
    }
}

// The button sits 24 px from the bottom and from the end corner. Example: on an 800×600 screen
// with a 56×56 hint it goes to (720, 520) in left to right, and to (24, 520) in right to left.
void HomeScreen::placeNewNoteButton()
{
    const QSize size = fab_->sizeHint();
    fab_->resize(size);
    const int margin = 24;
    const int x = layoutDirection() == Qt::RightToLeft ? margin : width() - size.width() - margin;
    fab_->move(x, height() - size.height() - margin);
}

// Sets every translated text, then every theme-dependent colour and icon; changeEvent runs it
// again on language, palette and style changes.
void HomeScreen::refreshTexts()
{
    const AppTexts &texts = currentTexts();
    title_->setText(texts.myNotes());
    search_->setPlaceholderText(texts.searchYourNotes());
    search_->setAccessibleName(texts.searchYourNotes());
    cancelSelection_->setToolTip(texts.cancelSelection());
    cancelSelection_->setAccessibleName(texts.cancelSelection());
    selectAll_->setToolTip(texts.selectAll());
    selectAll_->setAccessibleName(texts.selectAll());
    archiveAction_->setToolTip(texts.archiveAction());
    archiveAction_->setAccessibleName(texts.archiveAction());
    trashAction_->setToolTip(texts.moveToTrash());
    trashAction_->setAccessibleName(texts.moveToTrash());
    emptyPaneText_->setText(texts.pickNoteOrStartNew());
    emptyPaneNewNote_->setText(texts.newNote());
    fab_->setToolTip(texts.newNote());
    fab_->setAccessibleName(texts.newNote());
    list_->setAccessibleName(texts.myNotes());

    const AppPalette pal = paletteOf(this);
    // The field's own style sheet keeps the palette it was polished with: its texts follow the
    // theme here (the dark hint was drawn in the light theme's ink, invisible on the dark card).
    QPalette field = search_->palette();
    field.setColor(QPalette::Text, pal.ink);
    field.setColor(QPalette::PlaceholderText, pal.muted);
    search_->setPalette(field);
    // Glyph icons are built in one colour, so each theme change needs new ones.
    cancelSelection_->setIcon(glyphIcon(Glyph::close, pal.ink));
    selectAll_->setIcon(glyphIcon(Glyph::selectAll, pal.ink));
    archiveAction_->setIcon(glyphIcon(Glyph::archive, pal.ink));
    trashAction_->setIcon(glyphIcon(Glyph::trash, pal.ink));
    QPalette labels = count_->palette();
    labels.setColor(QPalette::WindowText, pal.muted);
    count_->setPalette(labels);
    emptyPaneHint_->setPalette(labels);
    QPalette ink = title_->palette();
    ink.setColor(QPalette::WindowText, pal.ink);
    title_->setPalette(ink);
    emptyPaneText_->setPalette(ink);
    selectedCount_->setPalette(ink);
    refreshSidePane();
    refreshHeader();
}

void HomeScreen::refreshHeader()
{
    const AppTexts &texts = currentTexts();
    const auto count = controller_->notesCount();
    // The count stays blank until the controller has one.
    count_->setText(count ? texts.notesCount(*count) : QString());
    QString email;
    if (const auto &user = sessionHolder().user())
        email = QString::fromStdString(user->email);
    // A whole first character (an emoji is two UTF-16 units) in the accent's circle.
    avatar_->setText(avatarLetter(email, QStringLiteral("؟")));
    avatar_->update(); // its circle takes the theme's accent
    avatar_->setAccessibleName(email.isEmpty() ? QStringLiteral("؟") : email);

    const bool selecting = controller_->isSelecting();
    // Page 0 is the normal row; the selection parts below are only set while selecting.
    header_->setCurrentWidget(selecting ? selectionBar_ : header_->widget(0));
    if (!selecting)
        return;
    selectedCount_->setText(texts.selectedCount(controller_->selection().size()));
    const AppPalette pal = paletteOf(this);
    const bool pinned = controller_->allSelectedArePinned();
    // When every selected note is pinned the action shows pin-off in ink and unpins; otherwise a
    // gold pin that pins. Blur follows the same all-or-not rule, and each accessible name copies
    // its tooltip.
    pinAction_->setIcon(glyphIcon(pinned ? Glyph::pinOff : Glyph::pin, pinned ? pal.ink : pal.gold));
    pinAction_->setToolTip(pinned ? texts.unpin() : texts.pinToTop());
    pinAction_->setAccessibleName(pinAction_->toolTip());
    const bool blurred = controller_->allSelectedAreBlurred();
    blurAction_->setIcon(glyphIcon(blurred ? Glyph::blurOff : Glyph::blur, pal.ink));
    blurAction_->setToolTip(blurred ? texts.removeBlur() : texts.blurNote());
    blurAction_->setAccessibleName(blurAction_->toolTip());
}

void HomeScreen::refreshSidePane()
{
    // A fresh snapshot each time: e-mail, note count, tag counts, tags and the active tag filter.
    SidePaneState state;
    if (const auto &user = sessionHolder().user())
        state.email = QString::fromStdString(user->email);
    state.notesCount = controller_->notesCount();
    state.tagCounts = controller_->tagCounts();
    state.tags = controller_->tagList();
    state.tagFilter = controller_->tagFilter();
    sidePane_->setState(state);
}

QWidget *HomeScreen::sidePane() const
{
    return sidePane_;
}

void HomeScreen::showHomeMenu()
{
    QString email;
    if (const auto &user = sessionHolder().user())
        email = QString::fromStdString(user->email);
    // Built anew on each opening, so the texts and e-mail are current; the menu deletes itself
    // when it closes.
    QMenu *menu = makeHomeMenu(this, buildHomeMenuItems(currentTexts(), email));
    // Guarded, so the deferred action is skipped if the controller is destroyed before it runs.
    QPointer<HomeController> controller(controller_);
    connect(menu, &QMenu::triggered, this, [controller](QAction *action) {
        const QString value = action->data().toString();
        // An empty value and the caption's dismiss value do nothing beyond the menu closing.
        if (value.isEmpty() || value == QLatin1String(homeAction::dismissMenu))
            return;
        // After the menu has closed.
        QTimer::singleShot(0, controller, [controller, value] {
            if (controller)
                detach(controller->runHomeMenuAction(value));
        });
    });
    // The menu opens 4 px below the avatar. In left to right the menu's width is subtracted from
    // the avatar's bottom-right corner, so its right edge lines up with the avatar's; in right to
    // left the point is the avatar's bottom-left corner.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QPoint corner = rtl ? avatar_->rect().bottomLeft() : avatar_->rect().bottomRight();
    QPoint at = avatar_->mapToGlobal(corner + QPoint(0, 4));
    if (!rtl)
        at.rx() -= menu->sizeHint().width();
    menu->popup(at);
}

void HomeScreen::scrollNotesToTop()
{
    scrollNotesTo(false);
}

void HomeScreen::scrollNotesToBottom()
{
    scrollNotesTo(true);
}

void HomeScreen::scrollNotesTo(bool bottom)
{
    // Only the list page scrolls; with the progress ring or the empty message shown the call does
    // nothing.
    if (listStack_->currentWidget() != list_)
        return;
    QScrollBar *bar = list_->verticalScrollBar();
    const int target = bottom ? bar->maximum() : 0;
    // A running scroll is stopped first, so two animations never drive the bar at once.
    if (scrollAnimation_)
        scrollAnimation_->stop();
    if (!homeAnimationsEnabled()) {
        bar->setValue(target);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->setDuration(350);
    // 350 ms, easing out: fast at the start and slowing into the target.
    animation->setEasingCurve(cubicCurve(0, 0, 0.58, 1));
    // The bar may be destroyed before the animation ends; the guard then turns each step into
    // nothing.
    QPointer<QScrollBar> guard(bar);
    connect(animation, &QVariantAnimation::valueChanged, this, [guard](const QVariant &value) {
        if (guard)
            guard->setValue(value.toInt());
    });
    scrollAnimation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QCoro::Task<bool> HomeScreen::savePaneEditor()
{
#if MARLIX_HAVE_NOTE_EDITOR
    // Completes with true when no built-in editor is in the pane; otherwise with the editor's own
    // save result.
    QPointer<NoteEditorScreen> editor = qobject_cast<NoteEditorScreen *>(paneEditor_.data());
    if (!editor)
        co_return true;
    co_return co_await editor->saveNoteNow();
#else
    co_return true;
#endif
}

void HomeScreen::refreshChips()
{
    auto *layout = static_cast<QHBoxLayout *>(chipsRow_->layout());
    // A chip with the focus is rebuilt too; its successor takes the focus back.
    std::optional<QString> focusedTag;
    // Every chip is deleted and built again on each call, so the focused chip's tag id is noted
    // first and the new chip with that id gets the focus back.
    if (auto *chip = qobject_cast<TagChip *>(QApplication::focusWidget()); chip && chipsRow_->isAncestorOf(chip))
        focusedTag = chip->tag().id;
    while (auto *item = layout->takeAt(0)) {
        if (auto *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const auto &tags = controller_->tagList();
    // Chips show only in the narrow layout and only when tags exist; in the wide layout the side
    // pane lists the tags.
    const bool show = !wide_ && !tags.empty();
    chipsArea_->setVisible(show);
    if (!show) {
        chipFocus_->setMembers({});
        return;
    }
    int height = 0;
    QList<QWidget *> chips;
    QWidget *active = nullptr;
    QWidget *refocus = nullptr;
    for (const auto &tag : tags) {
        auto *chip = new TagChip(tag, controller_->tagFilter() == tag.id, chipsRow_);
        height = std::max(height, chip->sizeHint().height());
        const QString id = tag.id;
        connect(chip, &TagChip::clicked, this, [this, id] { controller_->toggleTagFilter(id); });
        layout->addWidget(chip);
        chips << chip;
        if (chip->isActive())
            active = chip;
        if (focusedTag == id)
            refocus = chip;
    }
    layout->addStretch(1);
    // The group's entry chip is the one that had the focus, else the active filter's chip.
    chipFocus_->setMembers(chips, refocus ? refocus : active);
    if (refocus)
        refocus->setFocus(Qt::OtherFocusReason);
    // Room for the whole bar under the chips: a bar that takes its height from the row cut the
    // chips on narrow windows.
    chipsArea_->setFixedHeight(height + chipsArea_->horizontalScrollBar()->sizeHint().height());
}

// Takes a new snapshot of texts, palette, tags by id, selection and the time, then makes the model
// and viewport redraw every card. A card is marked open only in the wide layout with the pane
// open.
void HomeScreen::refreshCardState()
{
    cardState_.texts = &currentTexts();
    cardState_.palette = paletteOf(this);
    cardState_.tags.clear();
    for (const auto &tag : controller_->tagList())
        cardState_.tags.insert(tag.id, tag);
    cardState_.selection = controller_->selection();
    cardState_.openId.reset();
    if (wide_ && controller_->isPaneOpen() && controller_->openNoteRecord())
        cardState_.openId = controller_->openNoteRecord()->id;
    cardState_.now = services_.clock->nowUs();
    model_->refreshAll();
    list_->viewport()->update();
}

void HomeScreen::refresh()
{
    refreshCardState();
    const bool delivered = controller_->hasDelivered();
    const auto &shown = controller_->shownNotes();
    // The progress ring shows until the controller has delivered, and also while the list is empty
    // but its content is not yet known.
    if (!delivered || (shown.empty() && !controller_->isContentKnown())) {
        model_->setNotes({});
        listStack_->setCurrentWidget(progress_);
    } else if (!shown.empty()) {
        // A reset would take the scroll position with it; keep it across new lists.
        const int scroll = list_->verticalScrollBar()->value();
        model_->setNotes(shown);
        list_->verticalScrollBar()->setValue(scroll);
        listStack_->setCurrentWidget(list_);
    } else {
        model_->setNotes({});
        const AppTexts &texts = currentTexts();
        // An empty shown list with notes behind it means the search or tag filter matched nothing;
        // otherwise there are no notes at all.
        const bool filtered = !controller_->allNotes().empty();
        const Glyph glyph = filtered ? Glyph::noResults : Glyph::notes;
        const QString text = filtered ? texts.noSearchResults() : texts.noNotesYet();
        // The entrance plays only when the empty message appears or its text changes, not on every
        // refresh that shows the same message.
        const bool changedState = listStack_->currentWidget() != emptyMessage_ || emptyMessage_->text() != text;
        emptyMessage_->setMessage(glyph, text);
        listStack_->setCurrentWidget(emptyMessage_);
        if (changedState)
            emptyMessage_->playEntrance();
    }
    refreshHeader();
    refreshChips();
    refreshSidePane();
}

void HomeScreen::refreshPane()
{
    // With the pane closed the editor is removed from the pane and hidden at once, and the counter
    // is reset to -1 so the next opening always builds one.
    if (!controller_->isPaneOpen()) {
        if (paneEditor_) {
            editorPane_->removeWidget(paneEditor_);
            // The editor saves as it goes; it is torn down after the event that closed it.
            paneEditor_->hide();
            paneEditor_->deleteLater();
        }
        paneEditor_ = nullptr;
        paneCounter_ = -1;
        editorPane_->setCurrentWidget(emptyPane_);
        return;
    }
    // The open counter tells one opening from the next, so the same editor is kept through
    // refreshes and replaced when another note is opened.
    if (paneEditor_ && paneCounter_ == controller_->openCounter())
        return;
    NoteEditorOptions options;
    options.key = controller_->paneKey();
    options.note = controller_->openNoteRecord();
    options.embedded = true;
    QPointer<HomeController> controller(controller_);
    // Queued: the editor asks from inside its own event and must not be deleted there.
    options.onClose = [controller] {
        QTimer::singleShot(0, controller, [controller] {
            if (controller)
                controller->closeEditorPane();
        });
    };
    QWidget *editor = nullptr;
    if (services_.makePaneEditor)
        editor = services_.makePaneEditor(std::move(options));
#if MARLIX_HAVE_NOTE_EDITOR
    else
        editor = new NoteEditorScreen(std::move(options), services_.editorServices);
#endif
    // The old editor is removed only after the new one exists, and then replaced; without an
    // editor the empty pane shows.
    if (paneEditor_) {
        editorPane_->removeWidget(paneEditor_);
        paneEditor_->hide();
        paneEditor_->deleteLater();
    }
    paneEditor_ = editor;
    paneCounter_ = controller_->openCounter();
    if (editor) {
        editorPane_->addWidget(editor);
        editorPane_->setCurrentWidget(editor);
    } else {
        editorPane_->setCurrentWidget(emptyPane_);
    }
}

void HomeScreen::placeSearchIconRoom()
{
    // The icon sits at the start edge; the text keeps clear of it in either direction.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // With the 14 px gap and 18 px icon, the 42 px margin is on the start side: left in left to
    // right, right in right to left.
    searchBox_->layout()->setContentsMargins(rtl ? 14 : 42, 0, rtl ? 42 : 14, 0);
}

void HomeScreen::focusSearch()
{
    search_->setFocus(Qt::ShortcutFocusReason);
    // The whole query is selected, so typing replaces it.
    search_->selectAll();
}

// Events ---------------------------------------------------------------------------------------

void HomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Within one layout applyLayout returns early, so the narrow layout places the button here on
    // every resize.
    applyLayout(isWideLayout(width()));
    if (!wide_)
        placeNewNoteButton();
}

void HomeScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::LanguageChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // refresh follows refreshTexts because the card snapshot and the empty message read the
        // same texts and palette.
        refreshTexts();
        refresh();
        break;
    case QEvent::LayoutDirectionChange:
        placeNewNoteButton();
        placeSearchIconRoom();
        break;
    default: break;
    }
}

void HomeScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), paletteOf(this).paper);
}

bool HomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Repaints the search box so its border shows the focus colour.
    if (watched == search_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        searchBox_->update();
    // Every key press of the application passes here; handleHomeKey returning true consumes it.
    if (event->type() == QEvent::KeyPress)
        return handleHomeKey(static_cast<QKeyEvent *>(event), watched);
    return QWidget::eventFilter(watched, event);
}

namespace {
// The first widget inside `region` that Tab would reach, else none.
QWidget *firstTabStopIn(QWidget *region)
{
    // The region itself counts when it takes Tab focus and has no proxy. Otherwise the focus chain
    // is followed from it until it wraps back, and the first visible, enabled, Tab-focusable
    // descendant is returned. The guard ends the walk after 10000 steps if the chain never
    // returns.
    if (!region || !region->isVisible() || !region->isEnabled())
        return nullptr;
    if ((region->focusPolicy() & Qt::TabFocus) && !region->focusProxy())
        return region;
    QWidget *w = region;
    for (int guard = 0; guard < 10000; ++guard) {
        w = w->nextInFocusChain();
        if (!w || w == region)
            break;
        if (region->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return nullptr;
}
} // namespace

QList<QWidget *> HomeScreen::tabStops() const
{
    QList<QWidget *> stops;
    // A stop must be in the screen's window, visible, enabled and Tab-focusable, and must not
    // forward its focus to a proxy.
    auto isStop = [this](QWidget *w) {
        return w->window() == window() && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
               && !w->focusProxy();
    };
    // Inside a region the order of the window's focus chain, which each part keeps in its own
    // reading order.
    auto addRegion = [&](QWidget *region) {
        if (!region || !region->isVisible())
            return;
        if (isStop(region))
            stops << region;
        QWidget *w = region;
        // A widget already listed is not added again, and the guard ends the walk if the chain
        // never returns to the region.
        for (int guard = 0; guard < 100000; ++guard) {
            w = w->nextInFocusChain();
            if (!w || w == region)
                break;
            if (region->isAncestorOf(w) && isStop(w) && !stops.contains(w))
                stops << w;
        }
    };
    // The regions go in reading order: side pane, header, search, banners, chips, list, new-note
    // button, then the editor pane. Hidden regions add nothing.
    addRegion(sidePane_);
    addRegion(header_);
    addRegion(searchBox_);
    // A slot item without a widget yields null, which addRegion skips.
    for (int i = 0; i < bannerSlot_->count(); ++i)
        addRegion(bannerSlot_->itemAt(i)->widget());
    addRegion(chipsArea_);
    addRegion(listStack_);
    addRegion(fab_);
    addRegion(editorPane_);
    return stops;
}

bool HomeScreen::focusNextPrevChild(bool next)
{
    const QList<QWidget *> stops = tabStops();
    if (stops.isEmpty())
        return QWidget::focusNextPrevChild(next);
    const int count = int(stops.size());
    QWidget *focus = QApplication::focusWidget();
    // With the focus outside the stops, forward starts at the first stop and backward at the last.
    int target = next ? 0 : count - 1;
    if (const int at = focus ? int(stops.indexOf(focus)) : -1; at >= 0) {
        // Wraps at both ends. Example: with 5 stops and the focus on index 4, forward goes to (4 +
        // 1) % 5 = 0; backward from 0 goes to (0 + 4) % 5 = 4.
        target = (at + (next ? 1 : count - 1)) % count;
    } else if (focus && isAncestorOf(focus)) {
        // A control Tab skips (a clicked one): on from the next stop along the focus chain.
        QWidget *w = focus;
        for (int guard = 0; guard < 100000; ++guard) {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == focus)
                break;
            if (const int found = int(stops.indexOf(w)); found >= 0) {
                target = found;
                break;
            }
        }
    }
    // A key moved the focus, so the focus ring shows (Qt marks the window for Tab reasons).
    stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    scrollIntoView(stops[target]);
    return true;
}

bool HomeScreen::focusNextRegion(bool forward)
{
    // The regions in reading order: side pane, search, list, and the pane editor beside them.
    QList<QWidget *> regions;
    for (QWidget *region : {static_cast<QWidget *>(sidePane_), static_cast<QWidget *>(search_),
                            static_cast<QWidget *>(list_), paneEditor_.data()}) {
        // A region without a reachable stop is left out; the search field counts as its own stop.
        if (firstTabStopIn(region))
            regions << region;
    }
    if (regions.isEmpty())
        return false;
    QWidget *focus = QApplication::focusWidget();
    int current = -1;
    for (int i = 0; i < regions.size(); ++i) {
        // The last region that contains the focus wins.
        if (focus && (focus == regions[i] || regions[i]->isAncestorOf(focus)))
            current = i;
    }
    const int count = int(regions.size());
    // Example: with four regions and the focus in the list (index 2), forward goes to 3 and
    // backward to 1; with the focus in none of them, forward goes to the first and backward to the
    // last.
    const int next = current < 0 ? (forward ? 0 : count - 1) : (current + (forward ? 1 : count - 1)) % count;
    firstTabStopIn(regions[next])->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool HomeScreen::handleHomeKey(QKeyEvent *event, QObject *receiver)
{
    // A key event passes the application's filter once for each widget it travels through;
    // only its first receiver counts.
    QWidget *focus = QApplication::focusWidget();
    // When nothing has the focus the window counts as the first receiver, and so does its QWindow.
    QWidget *first = focus ? focus : window();
    if (receiver != first && receiver != static_cast<QObject *>(first->windowHandle()))
        return false;
    // Repeats, a hidden home, another window and a page pushed over the home are all left alone.
    if (event->isAutoRepeat() || !isVisible() || window() != first->window() || !isTopRoute())
        return false;
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    // While typing, Ctrl+A, Delete and Escape are left to the text field; Ctrl+N and Ctrl+F work
    // anyway.
    const bool typing = focus && isTextInput(focus);
    switch (event->key()) {
    case Qt::Key_N:
        if (!ctrl)
            return false;
        detach(controller_->openNote());
        return true;
    case Qt::Key_F:
        if (!ctrl)
            return false;
        focusSearch();
        return true;
    case Qt::Key_A:
        if (!ctrl || typing)
            return false;
        controller_->toggleSelectAll();
        return true;
    case Qt::Key_Delete:
        if (ctrl || typing || !controller_->isSelecting())
            return false;
        detach(controller_->trashSelectedNotes());
        return true;
    case Qt::Key_Escape:
        if (ctrl || typing || !controller_->isSelecting())
            return false;
        controller_->clearSelection();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        // On a fresh home the focus is on its page (or nowhere): the first Tab starts at the
        // first stop, with its ring, and Shift+Tab at the last.
        if (focus && (focus == this || isAncestorOf(focus) || !focus->isAncestorOf(this)))
            return false;
        const bool back = event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
        // Ctrl+Tab is not handled.
        return !ctrl && focusNextPrevChild(!back);
    }
    case Qt::Key_F6:
        if (ctrl)
            return false;
        // F6 moves forward through the regions, Shift+F6 backward; Ctrl+F6 is left alone.
        return focusNextRegion(!event->modifiers().testFlag(Qt::ShiftModifier));
    default: return false;
    }
}

} // namespace marlix
