/*
 * Builds the widget for one open note editor on top of a NoteEditorController. The screen lays out
 * an app bar of action buttons, a read-only banner, the title field, the added-on, place and
 * reminder lines, a wrapping row of tag chips with the add-tag and attach buttons, the attachments
 * area, and a stacked rich-text or checklist body under a blur overlay. The controller holds all
 * note state. The screen forwards clicks to it, and on each changed signal refresh() reapplies
 * icons, tips and visibility and rebuilds the tag row from the controller's current values. The
 * tag picker, the tag dialog and the lock dialogs run as detached coroutines guarded by QPointer,
 * because the screen may be gone when they resume. makeNoteEditorRoute wraps a page editor in a
 * route whose pop guard first waits for a save.
 */
#include "workspace/editor/note_editor_screen.h"

#include "workspace/editor/checklist_body.h"
#include "workspace/editor/directional_text_field.h"
#include "workspace/editor/editor_attachments.h"
#include "workspace/editor/editor_hooks.h"
#include "workspace/editor/editor_icons.h"
#include "workspace/editor/rich_text_body.h"
#include "workspace/editor/rich_text_controller.h"
#include "workspace/editor/wrap_layout.h"

#include "core/async_utils.h"
#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/blur_overlay.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "shell/texts/text_forms.h"
#include "workspace/tags/tag_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace marlix {

namespace {

// Month and day are not zero-padded (month 3 stays "3"), while hour and minute are padded to two
// digits (9:05 gives "09:05"), in 24-hour time.
QString formatAddedTime(TimeUs at)
{
    // The stored time goes through msFromUs before reaching QDateTime, and is shown in the local
    // time zone.
    const auto local = QDateTime::fromMSecsSinceEpoch(msFromUs(at)).toLocalTime();
    const auto date = local.date();
    const auto time = local.time();
    return QString::number(date.year()) + u'/' + QString::number(date.month()) + u'/' + QString::number(date.day())
           + u' ' + QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QChar(u'0')).arg(time.minute(), 2, 10, QChar(u'0'));
}

// Unlike formatAddedTime, every field is padded here: "yyyy/MM/dd HH:mm" gives two-digit month,
// day, hour and minute.
QString formatReminderTime(TimeUs at)
{
    const auto local = QDateTime::fromMSecsSinceEpoch(msFromUs(at)).toLocalTime();
    return local.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

// The colour is taken by value, so the caller's colour keeps its own alpha. The alpha runs from 0
// (clear) to 1 (opaque).
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// A tag of the note: its name on the tag colour, with a remove button unless read-only.
class EditorTagChip : public QWidget {
public:
    // Whether a remove callback is given decides the layout. With one, the right margin drops to 6
    // and a close button follows the name. Without one (read-only), the chip is the name alone
    // with margins of 10 on both sides.
    EditorTagChip(const TagRecord &tag, std::function<void()> remove, QWidget *parent) : QWidget(parent), color_(QColor::fromRgba(tag.color))
    {
        setObjectName(QStringLiteral("editorTagChip"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, remove ? 6 : 10, 6);
        row->setSpacing(4);
        auto *name = new QLabel(tag.name, this);
        name->setFont(appFont(12.5));
        name->setStyleSheet(QStringLiteral("color:%1").arg(paletteOf(parent).ink.name()));
        row->addWidget(name);
        if (remove) {
            auto *close = new QToolButton(this);
            close->setAutoRaise(true);
            close->setIcon(editorIcon(EditorIcon::close, paletteOf(parent).muted, 14));
            close->setIconSize({14, 14});
            close->setAccessibleName(tag.name);
            // The connection is queued, so remove() runs from the event loop after the click has
            // been handled. The tag-row rebuild it can lead to then does not run inside this
            // button's own clicked signal.
            connect(close, &QToolButton::clicked, this, [remove] { remove(); }, Qt::QueuedConnection);
            row->addWidget(close);
        }
    }

protected:
    // Fills a rounded rectangle with the tag colour at 15% opacity and outlines it in the full
    // colour. The 0.6 inset is half of the 1.2 pen width, so the stroke stays inside the widget.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(withAlpha(color_, 0.15));
        p.setPen(QPen(color_, 1.2));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 16, 16);
    }

private:
    QColor color_;
};

// A flat button for the app bar with 20×20 icons. StrongFocus lets both Tab and clicks reach it.
QToolButton *actionButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setIconSize({20, 20});
    return button;
}

// Uses the same colour at 30% opacity as the icon's second colour. The tip also becomes the
// accessible name, so a screen reader announces the same words.
void setAction(QToolButton *button, EditorIcon icon, const QColor &color, const QString &tip)
{
    QColor faded = color;
    faded.setAlphaF(0.3f);
    button->setIcon(editorIcon(icon, color, 20, faded));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
}

// The lock button: the note-lock dialogs decide; the editor holds the result until its save.
QCoro::Task<> toggleNoteLockFromEditor(QPointer<NoteEditorScreen> screen)
{
    // Without the lock hook or without a live screen, nothing happens.
    const NoteLockToggler toggler = noteLockToggler();
    if (!screen || !toggler)
        co_return;
    NoteEditorController *c = screen->controller();
    // The dialogs get the current lock flag, salt and hash. The screen is checked again after the
    // await because the dialogs may outlive it. An empty result means the user changed nothing.
    const auto changed = co_await toggler(screen.data(), NoteLockState{c->locked(), c->lockSalt(), c->lockHash()});
    if (!screen || !changed)
        co_return;
    // Only the working copy changes here; the controller's next save writes the new lock.
    screen->controller()->setLock(changed->locked, changed->lockSalt, changed->lockHash);
}

} // namespace

// Raw pointers to the screen's widgets, so refresh() and the language handler can reach them. Qt
// parents own the widgets; this object only points at them and is deleted in the screen's
// destructor.
class NoteEditorScreenParts : public QObject {
public:
    QWidget *bar = nullptr;
    QWidget *bodyColumn = nullptr;
    AppBackButton *close = nullptr;
    QToolButton *share = nullptr;
    QToolButton *checklist = nullptr;
    QToolButton *readOnly = nullptr;
    QToolButton *noteLock = nullptr;
    QToolButton *reminder = nullptr;
    QToolButton *reveal = nullptr;
    QToolButton *menu = nullptr;
    QWidget *banner = nullptr;
    QLabel *bannerIcon = nullptr;
    QLabel *bannerText = nullptr;
    DirectionalTextField *title = nullptr;
    QLabel *addedOn = nullptr;
    QLabel *place = nullptr;
    QPushButton *reminderChip = nullptr;
    QToolButton *reminderClear = nullptr;
    QWidget *tagsRow = nullptr;
    WrapLayout *tagsLayout = nullptr;
    QWidget *attachmentsArea = nullptr;
    EditorAttachments *attachments = nullptr;
    QStackedWidget *bodies = nullptr;
    RichTextBody *richBody = nullptr;
    ChecklistBody *checklistBody = nullptr;
    BlurOverlay *blur = nullptr;
};

// The controller is created as a child of the screen, so Qt deletes it with the screen. parts_ has
// no parent and is freed by hand in the destructor.
NoteEditorScreen::NoteEditorScreen(NoteEditorOptions options, NoteEditorServices services, QWidget *parent)
    : QWidget(parent), controller_(new NoteEditorController(std::move(options), std::move(services), this)),
      parts_(new NoteEditorScreenParts)
{
    setObjectName(QStringLiteral("note-editor"));
    auto &p = *parts_;
    auto *c = controller_;
    // These texts are in the language active now; changeEvent sets the language-dependent ones
    // again on a switch.
    const auto &texts = currentTexts();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // App bar.
    p.bar = new QWidget(this);
    auto *bar = new QHBoxLayout(p.bar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(2);
    // Only a page editor gets a back button, and a click saves and then asks to close. The
    // embedded pane is closed by its owner instead.
    if (!c->isEmbedded()) {
        p.close = new AppBackButton(p.bar);
        bar->addWidget(p.close);
        connect(p.close, &AppBackButton::clicked, this, [c] { c->saveAndCloseEditor(); });
    }
    bar->addStretch(1);
    p.share = actionButton(p.bar);
    p.checklist = actionButton(p.bar);
    p.readOnly = actionButton(p.bar);
    p.noteLock = actionButton(p.bar);
    p.reminder = actionButton(p.bar);
    p.reveal = actionButton(p.bar);
    p.menu = actionButton(p.bar);
    for (auto *button : {p.share, p.checklist, p.readOnly, p.noteLock, p.reminder, p.reveal, p.menu})
        bar->addWidget(button);
    column->addWidget(p.bar);

    connect(p.share, &QToolButton::clicked, c, &NoteEditorController::shareNoteAsText);
    connect(p.checklist, &QToolButton::clicked, c, &NoteEditorController::toggleChecklistMode);
    connect(p.readOnly, &QToolButton::clicked, c, &NoteEditorController::toggleReadOnly);
    connect(p.reveal, &QToolButton::clicked, c, &NoteEditorController::toggleRevealFromEditor);
    // The note lock and reminders come through hooks; without them their buttons stay off.
    p.noteLock->setObjectName(QStringLiteral("editor-note-lock"));
    // The button is enabled only when a lock hook exists.
    p.noteLock->setEnabled(static_cast<bool>(noteLockToggler()));
    // The lock dialogs are awaited, so the task gets a QPointer rather than `this` and is detached
    // instead of waited on.
    connect(p.noteLock, &QToolButton::clicked, this,
            [this] { detach(toggleNoteLockFromEditor(QPointer<NoteEditorScreen>(this))); });
    // The reminder button is wired only when the hook offers setReminder. The lambda reads the
    // hook again on each click.
    if (const auto &reminders = editorReminderControls(); reminders.setReminder)
        connect(p.reminder, &QToolButton::clicked, this, [this] { editorReminderControls().setReminder(this); });
    else
        p.reminder->setEnabled(false);
    connect(p.menu, &QToolButton::clicked, this, [this] { showEditorMenu(); });

    // Body column.
    auto *bodyColumn = new QWidget(this);
    p.bodyColumn = bodyColumn;
    auto *inner = new QVBoxLayout(bodyColumn);
    inner->setContentsMargins(24, 0, 24, 24);
    inner->setSpacing(6);

    // Hidden unless the note is read-only (set in refresh).
    p.banner = new QWidget(bodyColumn);
    p.banner->setObjectName(QStringLiteral("read-only-banner"));
    p.banner->setAttribute(Qt::WA_StyledBackground);
    auto *bannerRow = new QHBoxLayout(p.banner);
    bannerRow->setContentsMargins(10, 6, 10, 6);
    bannerRow->setSpacing(6);
    p.bannerIcon = new QLabel(p.banner);
    bannerRow->addWidget(p.bannerIcon);
    p.bannerText = new QLabel(texts.noteReadOnly(), p.banner);
    p.bannerText->setFont(appFont(12));
    bannerRow->addWidget(p.bannerText, 1);
    inner->addWidget(p.banner);

    // The title field edits the controller's title document directly, so typing lands in the
    // working copy without the screen copying any text.
    p.title = new DirectionalTextField(c->titleDocument(), DirectionalTextField::Lines::single, bodyColumn);
    p.title->setFont(appFont(23, QFont::Bold, true));
    p.title->setHint(texts.noteTitle());
    p.title->setAccessibleName(texts.noteTitle());
    p.title->setObjectName(QStringLiteral("note-title"));
    inner->addWidget(p.title);
    // Enter in the single-line title moves focus to whichever body is showing. The rich-text body
    // widget passes it on to its inner text field.
    connect(p.title, &DirectionalTextField::submitted, this, [this] {
        parts_->bodies->currentWidget()->setFocus();
        if (parts_->bodies->currentWidget() == parts_->richBody)
            parts_->richBody->field()->setFocus();
    });

    p.addedOn = new QLabel(bodyColumn);
    p.addedOn->setFont(appFont(11.5));
    inner->addWidget(p.addedOn);
    p.place = new QLabel(bodyColumn);
    p.place->setFont(appFont(11.5));
    inner->addWidget(p.place);
    // Visible only while a reminder is set; a click changes the reminder.
    p.reminderChip = new QPushButton(bodyColumn);
    p.reminderChip->setFlat(true);
    p.reminderChip->setFont(appFont(11.5, QFont::DemiBold));
    {
        auto *chipRow = new QHBoxLayout;
        chipRow->setSpacing(2);
        chipRow->addWidget(p.reminderChip);
        p.reminderClear = actionButton(bodyColumn);
        p.reminderClear->setIconSize({14, 14});
        chipRow->addWidget(p.reminderClear);
        chipRow->addStretch(1);
        inner->addLayout(chipRow);
        // This check is needed because the chip stays visible in read-only mode, where changing
        // the reminder is not allowed.
        connect(p.reminderChip, &QPushButton::clicked, this, [this] {
            if (const auto &set = editorReminderControls().setReminder; set && !controller_->readOnly())
                set(this);
        });
        // No read-only check is needed here: refresh hides this button when the note is read-only
        // or when the clear hook is missing.
        connect(p.reminderClear, &QToolButton::clicked, this, [this] {
            if (const auto &clear = editorReminderControls().clearReminder)
                clear(this);
        });
    }

    p.tagsRow = new QWidget(bodyColumn);
    p.tagsLayout = new WrapLayout(p.tagsRow, 6);
    p.tagsLayout->setContentsMargins(0, 4, 0, 4);
    // One row of its buttons is there from the start, like the "Added on" line: the buttons that
    // come with the first save do not push the body down.
    {
        // A throwaway button like the "Tags" add button, built only for its height. Its size hint
        // plus 8 (the 4 px top and 4 px bottom layout margins) sets the row's minimum height. It
        // is destroyed at the end of this block.
        QPushButton probe(editorIcon(EditorIcon::add, QColor(Qt::black), 16), texts.tags());
        probe.setFlat(true);
        p.tagsRow->setMinimumHeight(probe.sizeHint().height() + 8);
    }
    inner->addWidget(p.tagsRow);

    // The attachments helper builds its area itself; the area is moved into the body column so it
    // scrolls and lays out with the rest.
    p.attachments = new EditorAttachments(this, c);
    p.attachmentsArea = p.attachments->area();
    p.attachmentsArea->setParent(bodyColumn);
    inner->addWidget(p.attachmentsArea);

    // Both bodies stay in the stack, and refresh shows the one that matches checklist mode, so
    // switching modes creates no widgets.
    p.bodies = new QStackedWidget;
    p.richBody = new RichTextBody(c->body());
    p.richBody->field()->setObjectName(QStringLiteral("note-body"));
    p.checklistBody = new ChecklistBody(c);
    p.bodies->addWidget(p.richBody);
    p.bodies->addWidget(p.checklistBody);
    // The overlay wraps the whole stack, and its reveal action calls revealNoteBody. Stretch 1
    // lets the body take the height that is left over.
    p.blur = new BlurOverlay(p.bodies, false, 7, [c] { c->revealNoteBody(); }, texts.showNote(), bodyColumn);
    inner->addWidget(p.blur, 1);
    column->addWidget(bodyColumn, 1);
    // Tab from the title goes on to the body and Shift+Tab from the body comes back to it; the
    // chips and buttons between them on screen follow the body.
    QWidget::setTabOrder(p.title, p.richBody->field());

    connect(c, &NoteEditorController::changed, this, [this] { refresh(); });
    connect(c, &NoteEditorController::message, this, [this](const QString &text) { showSnackBar(this, text); });
    // Re-emitted so that holders of the screen can listen to it without reaching the controller.
    connect(c, &NoteEditorController::noteIdAssigned, this, &NoteEditorScreen::noteIdAssigned);
    connect(c, &NoteEditorController::noteSaved, this, &NoteEditorScreen::noteSaved);
    connect(c, &NoteEditorController::noteTrashed, this, &NoteEditorScreen::noteTrashed);
    // refresh runs again when the note gets its id, because the menu button is shown only once
    // there is an id.
    connect(c, &NoteEditorController::noteIdAssigned, this, [this] { refresh(); });
    // A page pops only when the top route contains this screen, so a close request made while
    // another page is on top does not pop that page. Both page and pane then emit closed.
    connect(c, &NoteEditorController::closeRequested, this, [this] {
        if (!controller_->isEmbedded()) {
            if (auto *navigator = Navigator::of(this); navigator && navigator->topRoute()
                                                         && navigator->topRoute()->isAncestorOf(this))
                navigator->pop();
        }
        emit closed();
    });

    // The first refresh sets every icon, tip and visibility before the screen is shown.
    refresh();
    // Only a brand-new empty note takes the focus at once.
    const auto &o = c->options();
    if (!o.note) {
        if (const auto &onNewNote = newNoteStartHook())
            onNewNote(this);
    }
    // Focus goes to the body only for a new note with no template and no initial body. The
    // zero-delay timer runs after the widget is shown, and the QPointer skips the call if the
    // field has been deleted by then.
    if (!o.note && !o.templateStart && !o.initialBody)
        QTimer::singleShot(0, p.richBody->field(), [field = QPointer<QWidget>(p.richBody->field())] {
            if (field)
                field->setFocus();
        });
}

// The body column goes first, taking the title and body fields that show the controller's
// documents. The controller, a child, is deleted later by QWidget's destructor and saves at that
// point.
NoteEditorScreen::~NoteEditorScreen()
{
    // The controller (a child) saves as it goes; the fields showing its documents go first.
    delete parts_->bodyColumn;
    delete parts_;
}

NoteEditorController *NoteEditorScreen::controller() const
{
    return controller_;
}

std::optional<QString> NoteEditorScreen::noteId() const
{
    return controller_->noteId();
}

bool NoteEditorScreen::isEmbedded() const
{
    return controller_->isEmbedded();
}

QCoro::Task<bool> NoteEditorScreen::saveNoteNow()
{
    // Completes with true when the write went through or nothing needed writing, and false when it
    // failed.
    return controller_->saveNoteNow();
}

RichTextBody *NoteEditorScreen::richTextBody() const
{
    return parts_->richBody;
}

ChecklistBody *NoteEditorScreen::checklistBody() const
{
    return parts_->checklistBody;
}

EditorAttachments *NoteEditorScreen::attachments() const
{
    return parts_->attachments;
}

DirectionalTextField *NoteEditorScreen::titleField() const
{
    return parts_->title;
}

// Only a LanguageChange event is handled; every other event is left to QWidget.
void NoteEditorScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // A language switch shows every text of the open editor in the new language at once.
    auto &p = *parts_;
    const auto &texts = currentTexts();
    p.bannerText->setText(texts.noteReadOnly());
    p.title->setHint(texts.noteTitle());
    p.title->setAccessibleName(texts.noteTitle());
    // The reveal action is set again only to give the blur button its new label.
    p.blur->setRevealAction([c = controller_] { c->revealNoteBody(); }, texts.showNote());
    p.richBody->retranslate();
    // refresh sets every tooltip, chip label and reminder text again in the new language.
    refresh();
}

// Reapplies everything that comes from the controller. It runs at construction, on each changed,
// on id assignment and on a language switch, so it must be repeatable: each call rebuilds the tag
// row from scratch and sets every property afresh.
void NoteEditorScreen::refresh()
{
    auto &p = *parts_;
    auto *c = controller_;
    const auto palette = paletteOf(this);
    const auto &texts = currentTexts();
    const bool readOnly = c->readOnly();

    setAction(p.share, EditorIcon::share, palette.ink, texts.share());
    setAction(p.checklist, c->checklistMode() ? EditorIcon::plainText : EditorIcon::checklist, palette.ink,
              c->checklistMode() ? texts.turnIntoPlainText() : texts.turnIntoChecklist());
    // Checklist mode cannot be switched in read-only mode, and the reminder button is hidden then.
    p.checklist->setEnabled(!readOnly);
    setAction(p.readOnly, readOnly ? EditorIcon::editLock : EditorIcon::editUnlock, palette.ink,
              readOnly ? texts.unlockForEditing() : texts.lockEditing());
    setAction(p.noteLock, c->locked() ? EditorIcon::noteUnlock : EditorIcon::noteLock, palette.ink,
              c->locked() ? texts.removeNoteLock() : texts.lockWithPassword());
    setAction(p.reminder, EditorIcon::alarm, palette.ink, c->reminderAt() ? texts.changeReminder() : texts.setReminder());
    p.reminder->setVisible(!readOnly);
    setAction(p.reveal, c->revealed() ? EditorIcon::eyeOff : EditorIcon::eye, palette.ink,
              c->revealed() ? texts.blurNote() : texts.showNote());
    // The reveal toggle is shown only for a blurred note.
    p.reveal->setVisible(c->blurred());
    setAction(p.menu, EditorIcon::more, palette.ink, texts.moreOptions());
    // The menu appears only once the note has an id, and never in read-only mode.
    p.menu->setVisible(c->noteId().has_value() && !readOnly);

    p.banner->setVisible(readOnly);
    // The styles are computed again on each refresh, so a new palette takes effect at once.
    p.banner->setStyleSheet(QStringLiteral("#read-only-banner{background:%1;border-radius:10px;} QLabel{color:%2;}")
                                .arg(withAlpha(palette.muted, 0.12).name(QColor::HexArgb), palette.muted.name()));
    p.bannerIcon->setPixmap(editorIcon(EditorIcon::noteLock, palette.muted, 15).pixmap(15, 15));

    p.title->setReadOnly(readOnly);
    QPalette titlePalette = p.title->palette();
    titlePalette.setColor(QPalette::Text, palette.ink);
    titlePalette.setColor(QPalette::PlaceholderText, palette.muted);
    // A transparent base lets the title sit on the page background, with no field box drawn around
    // it.
    titlePalette.setColor(QPalette::Base, Qt::transparent);
    p.title->setPalette(titlePalette);

    const auto muted = QStringLiteral("color:%1").arg(palette.muted.name());
    const auto kept = c->keptNote();
    // Its line is there from the start: the first save of a new note fills it instead of
    // pushing the body down under the pointer.
    p.addedOn->setMinimumHeight(p.addedOn->fontMetrics().height());
    // Stays empty until the controller holds a kept note, which a new note gets at its first save.
    p.addedOn->setText(kept ? texts.addedOn(formatAddedTime(kept->createdAt)) : QString());
    p.addedOn->setStyleSheet(muted);
    p.place->setVisible(c->location().has_value());
    p.place->setText(c->location().value_or(QString()));
    p.place->setStyleSheet(muted);
    p.reminderChip->setVisible(c->reminderAt().has_value());
    if (c->reminderAt())
        p.reminderChip->setText(texts.reminderLabel(formatReminderTime(*c->reminderAt())));
    // The clear button needs a set reminder, editing allowed, and a clear hook.
    p.reminderClear->setVisible(c->reminderAt().has_value() && !readOnly
                                && editorReminderControls().clearReminder != nullptr);
    setAction(p.reminderClear, EditorIcon::close, palette.gold, texts.removeReminder());
    p.reminderChip->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border-radius:12px;padding:4px 10px;}")
                                      .arg(palette.gold.name(), withAlpha(palette.gold, 0.14).name(QColor::HexArgb)));

    // Tags: a chip per id whose tag still exists, in the note's order.
    while (auto *item = p.tagsLayout->takeAt(0)) {
        // The widget is hidden now and deleted through deleteLater rather than delete. A widget
        // whose signal is still being delivered is then not destroyed under it.
        if (auto *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Ids whose tag is missing from the tag list (for example a tag deleted elsewhere) get no
    // chip. Each id is looked up by a linear search.
    for (const auto &id : c->tagIds()) {
        auto tag = std::find_if(c->tags().begin(), c->tags().end(), [&](const TagRecord &t) { return t.id == id; });
        if (tag == c->tags().end())
            continue;
        // In read-only mode the function stays empty, which gives a chip with no close button.
        std::function<void()> remove;
        if (!readOnly)
            remove = [c, id] { c->removeTagFromNote(id); };
        p.tagsLayout->addWidget(new EditorTagChip(*tag, remove, p.tagsRow));
    }
    // The add-tag and attach buttons are created new on each refresh and only when the note is
    // editable.
    if (!readOnly) {
        auto *add = new QPushButton(editorIcon(EditorIcon::add, palette.ink, 16), texts.tags(), p.tagsRow);
        add->setFlat(true);
        connect(add, &QPushButton::clicked, this, [this] { openTagPicker(); });
        p.tagsLayout->addWidget(add);
        p.tagsLayout->addWidget(p.attachments->makeAttachButton(p.tagsRow));
    }
    // The rebuilt chips and buttons would come last in the focus chain; they go back to their
    // place on screen, after the reminder chip.
    QWidget *previous = p.reminderClear;
    for (int i = 0; i < p.tagsLayout->count(); ++i) {
        QWidget *widget = p.tagsLayout->itemAt(i)->widget();
        if (!widget)
            continue;
        // Focus stops include children, because a chip's only focusable part is its close button.
        QList<QWidget *> stops;
        if (widget->focusPolicy() & Qt::TabFocus)
            stops << widget;
        for (auto *child : widget->findChildren<QWidget *>())
            if (child->focusPolicy() & Qt::TabFocus)
                stops << child;
        for (auto *stop : stops) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
    p.attachments->refresh();

    // The cast gives both arms of the conditional the same type.
    p.bodies->setCurrentWidget(c->checklistMode() ? static_cast<QWidget *>(p.checklistBody) : p.richBody);
    p.richBody->setReadOnly(readOnly);
    // The body's bar is shown only once editing has started.
    p.richBody->setBarShown(c->editingStarted());
    p.richBody->applyTheme();
    p.checklistBody->refresh();
    const bool hidden = c->blurred() && !c->revealed();
    // setBlurred is called only when the wanted state differs from the current one.
    if (p.blur->isBlurred() != hidden)
        p.blur->setBlurred(hidden);
}

// The menu is built anew each time, so the pin, blur and archive labels match the note now. exec
// blocks until the user picks or dismisses. The extender hook may add more actions. The menu opens
// just below the menu button (y = its height).
void NoteEditorScreen::showEditorMenu()
{
    auto *c = controller_;
    const auto &texts = currentTexts();
    QMenu menu(this);
    menu.addAction(c->pinned() ? texts.unpin() : texts.pinToTop(), c, &NoteEditorController::togglePinFromEditor);
    menu.addAction(c->blurred() ? texts.removeBlur() : texts.blurNote(), c, &NoteEditorController::toggleBlurFromEditor);
    // Archive and trash start coroutines; the menu does not wait for them.
    menu.addAction(c->archived() ? texts.unarchive() : texts.archiveAction(), c, [c] { c->toggleArchiveFromEditor(); });
    menu.addAction(texts.moveToTrash(), c, [c] { c->deleteNoteFromEditor(); });
    if (const auto &extend = editorMenuExtender())
        extend(&menu, this);
    menu.exec(parts_->menu->mapToGlobal(QPoint(0, parts_->menu->height())));
}

void NoteEditorScreen::openTagPicker()
{
    auto *c = controller_;
    const auto &texts = currentTexts();
    // The panel's rows follow the controller's tags through fill, which runs now and on every
    // changed.
    auto *panel = new DialogPanel(texts.selectTags());
    panel->setObjectName(QStringLiteral("tagPicker"));
    // The rows follow the tag list while the sheet is open: tags added, renamed or deleted
    // elsewhere show here at once.
    auto *rows = new QWidget(panel);
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(2);
    panel->addContent(rows);
    // The tag list that was last built. It is held in a shared_ptr because fill is copied into the
    // connection and every copy must see the same value.
    auto shown = std::make_shared<std::optional<TagList>>();
    auto fill = [c, rows, rowsLayout, shown, panel] {
        // With the same tag list, only the checks are updated. Signals are blocked so that
        // setChecked does not call toggleTagInPicker again and flip the tag back.
        if (*shown && **shown == c->tags()) {
            for (auto *check : rows->findChildren<QCheckBox *>()) {
                QSignalBlocker quiet(check);
                check->setChecked(c->tagIds().contains(check->property("tagId").toString()));
            }
            return;
        }
        // The id of the focused row is kept, so focus returns to the same tag after the rebuild.
        const QString focused = [&] {
            auto *focus = qobject_cast<QCheckBox *>(rows->focusWidget());
            return focus && focus->hasFocus() ? focus->property("tagId").toString() : QString();
        }();
        *shown = c->tags();
        while (auto *item = rowsLayout->takeAt(0)) {
            if (auto *widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        const auto palette = paletteOf(rows);
        // An empty tag list shows a "no tags" label in place of rows.
        if (c->tags().empty()) {
            auto *none = new QLabel(currentTexts().noTagsCreated(), rows);
            none->setStyleSheet(QStringLiteral("color:%1").arg(palette.muted.name()));
            rowsLayout->addWidget(none);
            none->show();
        }
        for (const auto &tag : c->tags()) {
            // 28×28 pixels at device pixel ratio 2 make a 14×14 logical icon. The 12-wide circle
            // at (1,1) leaves a 1 px margin on every side.
            QPixmap dot(QSize(28, 28));
            dot.setDevicePixelRatio(2);
            dot.fill(Qt::transparent);
            {
                QPainter painter(&dot);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor::fromRgba(tag.color));
                painter.drawEllipse(QRectF(1, 1, 12, 12));
            }
            // The name in its own order ("1 Workshop" stays so in an Arabic row), and never a
            // mnemonic: an "&" in it is shown, and takes no Alt key.
            auto *check = new QCheckBox(isolated(QString(tag.name).replace(QLatin1Char('&'), QStringLiteral("&&"))), rows);
            check->setAccessibleName(tag.name);
            check->setIcon(QIcon(dot));
            check->setProperty("tagId", tag.id);
            check->setChecked(c->tagIds().contains(tag.id));
            // Each toggle flips the tag in the controller, which emits changed, and fill then
            // syncs every check.
            QObject::connect(check, &QCheckBox::toggled, c, [c, id = tag.id] { c->toggleTagInPicker(id); });
            rowsLayout->addWidget(check);
            // Shown now, so the sheet is measured with it.
            check->show();
            if (tag.id == focused)
                check->setFocus();
        }
        // The sheet is sized when it opens; it grows or shrinks with its rows.
        if (auto *route = panel->parentWidget()) {
            rows->adjustSize();
            if (panel->layout())
                panel->layout()->activate();
            QResizeEvent resize(route->size(), route->size());
            QCoreApplication::sendEvent(route, &resize);
        }
    };
    fill();
    // Tied to the panel, so the connection ends when the sheet is destroyed.
    connect(c, &NoteEditorController::changed, panel, fill);
    // At the start side under the rows, as wide as its + and text (stretched across the sheet,
    // Qt draws the + in the middle of a right-to-left row).
    auto *newTagRow = new QWidget(panel);
    auto *newTagLayout = new QHBoxLayout(newTagRow);
    newTagLayout->setContentsMargins(0, 0, 0, 0);
    auto *newTag = new QPushButton(editorIcon(EditorIcon::add, paletteOf(this).ink, 16), texts.newTag(), newTagRow);
    newTag->setObjectName(QStringLiteral("tagPickerNewTag"));
    newTag->setFlat(true);
    newTagLayout->addWidget(newTag);
    newTagLayout->addStretch(1);
    QPointer<NoteEditorScreen> self(this);
    // The picker sheet is popped first, and then the tag dialog opens. The QPointer skips the
    // dialog if the screen is gone.
    connect(newTag, &QPushButton::clicked, this, [self, panel] {
        popWithoutResult(panel);
        if (self)
            detach(createTagFromPicker(self));
    });
    panel->addContent(newTagRow);
    // Detached: the sheet opens and this method returns without waiting for it to close.
    detach(showAppSheet(this, panel));
}

// The screen is checked before and after the dialog, since it can close while the dialog is open.
// A dismissed dialog gives an empty result.
QCoro::Task<> NoteEditorScreen::createTagFromPicker(QPointer<NoteEditorScreen> screen)
{
    if (!screen)
        co_return;
    auto result = co_await showTagDialog(screen, currentTexts().addTag());
    if (!screen || !result)
        co_return;
    co_await screen->controller()->createTagFromEditor(result->name, result->color);
}

AppPageRoute *makeNoteEditorRoute(NoteEditorOptions options, NoteEditorServices services)
{
    // A route always holds a page editor, which has the back button and is closed by popping.
    options.embedded = false;
    auto *screen = new NoteEditorScreen(std::move(options), std::move(services));
    auto *route = new AppPageRoute(screen);
    QPointer<NoteEditorScreen> guarded(screen);
    // A back request saves first; a failed save keeps the page (the user has been told).
    route->setPopGuard([guarded]() -> QCoro::Task<bool> {
        // The QPointer is passed as a parameter so it is copied into the coroutine frame. A
        // capture would live in the lambda object, which can be gone before the coroutine resumes.
        return [](QPointer<NoteEditorScreen> editor) -> QCoro::Task<bool> {
            // With the screen already gone, the pop is allowed.
            if (!editor)
                co_return true;
            // While an upload is pending the pop is refused, and blockWhileUploading tells the
            // user why.
            if (editor->controller()->blockWhileUploading())
                co_return false;
            // The page pops only when the save reports true.
            co_return co_await editor->saveNoteNow();
        }(guarded);
    });
    return route;
}

NoteEditorScreen *pushNoteEditorPage(Navigator *navigator, NoteEditorOptions options, NoteEditorServices services)
{
    auto *route = makeNoteEditorRoute(std::move(options), std::move(services));
    navigator->push(route);
    // The cast holds because the route was built around a NoteEditorScreen in makeNoteEditorRoute.
    return static_cast<NoteEditorScreen *>(route->page());
}

} // namespace marlix
