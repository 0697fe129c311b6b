/*
 * Builds the avatar menu of the narrow home from plain item data, counts notes for the overview,
 * and shows the quick-actions sheet and the statistics dialog as coroutines. buildHomeMenuItems
 * yields the ordered entries, and makeHomeMenu turns each one into a caption widget, a separator
 * or a plain action whose data holds the entry's value string; the caller reads that data when the
 * menu is triggered. The caption watches the menu itself to keep its highlight current. The
 * sheet's buttons pop the navigator with their value, and showQuickActionsSheet returns that value
 * once the awaited showAppSheet completes.
 */
#include "workspace/home/home_menu.h"

#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "workspace/editor/text_runs.h"

#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace marlix {

namespace {

// Corner radius of the sheet's two top corners; it is also how far the panel's path reaches below
// the widget, so that the bottom corners fall outside the clip.
constexpr int kSheetRadius = 20;

// The e-mail at the top of the menu: small and muted; choosing it (a click, or Enter once the
// arrow keys have reached it) only closes the menu. As the current entry it is highlighted the
// way the menu highlights its other entries.
class MenuCaption : public QLabel {
public:
    // The muted colour is read from the menu's app palette once, here; later theme changes do not
    // reach this label through this class.
    MenuCaption(const QString &text, QMenu *menu, QAction *action) : QLabel(text), menu_(menu), action_(action)
    {
        setObjectName(QStringLiteral("homeMenuEmail"));
        setFont(appFont(12.5));
        setContentsMargins(16, 8, 16, 8);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, paletteOf(menu).muted);
        setPalette(pal);
        // The menu moves its current entry without telling the entries that lose it.
        connect(menu, &QMenu::hovered, this, [this] { update(); });
        // Key presses, mouse moves and leaving the menu can each move the menu's active action, so
        // the caption reacts to all three.
        menu->installEventFilter(this);
    }

    // True only while both guarded pointers are alive and the menu's active action is this
    // caption's own widget action; once either object is destroyed the caption draws as a plain
    // entry.
    bool isCurrent() const { return menu_ && action_ && menu_->activeAction() == action_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseMove:
        case QEvent::Leave:
            // Queued, because the menu changes its active action while it handles this event,
            // after the filter has run; a repaint at the next turn of the loop reads the new
            // state.
            QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        // The caption only observes these events; whether the event goes on to the menu is left to
        // the base class.
        return QLabel::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor ink = palette().color(QPalette::WindowText);
        // The highlight colours come from the menu's palette, which makeHomeMenu copied from the
        // page, so the caption matches the highlighted action entries.
        if (isCurrent()) {
            const QPalette &pal = menu_->palette();
            p.fillRect(rect(), pal.color(QPalette::Highlight));
            ink = pal.color(QPalette::HighlightedText);
        }
        p.setFont(font());
        p.setPen(ink);
        // At the start side, as the entries below it, in either direction.
        const auto align = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter);
        // Text wider than the contents rect (the widget less its 16 px side and 8 px top and
        // bottom margins) ends in an ellipsis.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        p.drawText(contentsRect(), int(align), shown);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Closing here is what dismisses the menu on a click on the e-mail; the menu may already
        // be gone, hence the guarded check.
        QLabel::mouseReleaseEvent(event);
        if (menu_)
            menu_->close();
    }

private:
    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

// The sheet's panel: the card colour with the two top corners rounded.
class SheetPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        // The rect is extended by the radius at the bottom and rounded on all four corners, then
        // clipped back to the widget. For a 300×200 panel the path is 300×220, and its two lower
        // rounded corners lie in the clipped-off 20 px.
        path.addRoundedRect(r.adjusted(0, 0, 0, kSheetRadius), kSheetRadius, kSheetRadius);
        p.setClipRect(rect());
        p.fillPath(path, paletteOf(this).card);
    }
};

// A full-width row of the sheet with its icon at the start.
QPushButton *sheetEntry(QWidget *parent, Glyph glyph, const QString &label, const QString &name)
{
    // Every row gets a 20 px icon in the accent colour of the parent's app palette, a height of at
    // least 48 px and a fixed height policy with horizontal expansion, so rows fill the sheet's
    // width.
    auto *button = makeTextButton(label, parent);
    button->setObjectName(name);
    button->setIcon(glyphIcon(glyph, paletteOf(parent).accent, 20));
    button->setIconSize(QSize(20, 20));
    button->setMinimumHeight(48);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 12px; }"));
    return button;
}

} // namespace

// The caption carries the dismissMenu value, so choosing it leads to no action. The divider has no
// label or value. Eight actions follow, each with its localised label, its homeAction value and a
// glyph.
std::vector<HomeMenuItem> buildHomeMenuItems(const AppTexts &texts, const QString &email)
{
    using Kind = HomeMenuItem::Kind;
    return {
        {Kind::caption, email, QString::fromLatin1(homeAction::dismissMenu), std::nullopt},
        {Kind::divider, {}, {}, std::nullopt},
        {Kind::action, texts.quickActions(), QString::fromLatin1(homeAction::quickActions), Glyph::quickActions},
        {Kind::action, texts.addTemplate(), QString::fromLatin1(homeAction::templates), Glyph::templates},
        {Kind::action, texts.tags(), QString::fromLatin1(homeAction::tags), Glyph::tag},
        {Kind::action, texts.archiveTitle(), QString::fromLatin1(homeAction::archive), Glyph::archive},
        {Kind::action, texts.trash(), QString::fromLatin1(homeAction::trash), Glyph::trash},
        {Kind::action, texts.settings(), QString::fromLatin1(homeAction::settings), Glyph::settings},
        {Kind::action, texts.howToUseApp(), QString::fromLatin1(homeAction::help), Glyph::help},
        {Kind::action, texts.signOutMenu(), QString::fromLatin1(homeAction::logout), Glyph::signOut},
    };
}

QMenu *makeHomeMenu(QWidget *parent, const std::vector<HomeMenuItem> &items)
{
    // The menu deletes itself when it closes, so a caller must not keep the pointer past that;
    // each opening builds a fresh menu.
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("homeMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A popup is a window of its own and does not take the theme from the page it opens on: every
    // colour is set on it, so none falls back to the platform's menu colours.
    const QPalette page = parent->palette();
    // Every colour group is copied, disabled and inactive included, so the popup keeps the page's
    // colours in every state.
    QPalette themed;
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            themed.setColor(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                            page.color(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    menu->setPalette(themed);
    menu->setFont(parent->font());
    // Action icons are drawn in the parent's ink colour at 18 px; separators and the caption get
    // none.
    const AppPalette pal = paletteOf(parent);
    for (const auto &item : items) {
        switch (item.kind) {
        case HomeMenuItem::Kind::caption: {
            auto *caption = new QWidgetAction(menu);
            // The caption gets its own action so it can compare that action with the menu's active
            // action; the action's data holds the caption's value, so a click reaches the
            // triggered handler with dismissMenu.
            caption->setDefaultWidget(new MenuCaption(item.label, menu, caption));
            caption->setData(item.value);
            menu->addAction(caption);
            break;
        }
        case HomeMenuItem::Kind::divider: menu->addSeparator(); break;
        case HomeMenuItem::Kind::action: {
            QAction *action = menu->addAction(item.label);
            action->setData(item.value);
            if (item.glyph)
                action->setIcon(glyphIcon(*item.glyph, pal.ink, 18));
            break;
        }
        }
    }
    return menu;
}

// Every note adds to the note count. Words are summed only for notes that are not checklists, and
// a locked note is counted whatever its kind. Example: a 5-word text note, a checklist and a
// locked 2-word text note give notes 3, words 7, checklists 1, locked 1. An empty list gives all
// zeros.
NoteStatistics noteStatisticsOf(const SharedNoteList &notes)
{
    NoteStatistics statistics;
    statistics.notes = int(notes.size());
    for (const auto &note : notes) {
        if (note->isChecklist)
            ++statistics.checklists;
        else
            statistics.words += countWords(note->body);
        if (note->locked)
            ++statistics.locked;
    }
    return statistics;
}

QCoro::Task<std::optional<QString>> showQuickActionsSheet(QWidget *context)
{
    const AppTexts &texts = currentTexts();
    auto *panel = new SheetPanel;
    panel->setObjectName(QStringLiteral("quickActionsSheet"));
    // The panel takes the context's app palette before the rows are built, because sheetEntry
    // reads the accent from it.
    setPaletteOf(panel, paletteOf(context));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 22, 20, 20);
    layout->setSpacing(4);
    auto *title = new QLabel(texts.quickActions(), panel);
    title->setFont(appFont(18, QFont::Bold));
    QPalette ink = title->palette();
    ink.setColor(QPalette::WindowText, paletteOf(context).ink);
    title->setPalette(ink);
    layout->addWidget(title);
    layout->addSpacing(8);
    struct Entry {
        Glyph glyph;
        QString label;
        const char *value;
    };
    // Each value is both the string the caller gets back and, with a "quick-" prefix, the button's
    // object name, for example "quick-newNote".
    const Entry entries[] = {
        {Glyph::plus, texts.newNote(), "newNote"},
        {Glyph::arrowUp, texts.scrollToTop(), "scrollTop"},
        {Glyph::arrowDown, texts.scrollToBottom(), "scrollBottom"},
        {Glyph::statistics, texts.notesOverview(), "overview"},
    };
    QPushButton *first = nullptr;
    for (const auto &entry : entries) {
        auto *button = sheetEntry(panel, entry.glyph, entry.label, QStringLiteral("quick-") + QLatin1String(entry.value));
        const QString value = QString::fromLatin1(entry.value);
        // Every entry closes the sheet first; the caller acts on the result.
        QObject::connect(button, &QPushButton::clicked, panel, [panel, value] {
            // The navigator is popped only while the route on top contains this panel, so a click
            // on a sheet that is no longer topmost pops nothing. The popped value becomes the
            // result that showAppSheet completes with.
            if (auto *nav = Navigator::of(panel); nav && nav->topRoute() && nav->topRoute()->isAncestorOf(panel))
                nav->pop(QVariant(value));
        });
        layout->addWidget(button);
        if (!first)
            first = button;
    }
    // The first row takes the focus, so the keyboard can act on the sheet at once.
    if (first)
        first->setFocus();
    const auto result = co_await showAppSheet(context, panel);
    // A dismissal without a value, or a value that is not a string, completes with none.
    if (!result || !result->canConvert<QString>())
        co_return std::nullopt;
    co_return result->toString();
}

QCoro::Task<> showNoteStatisticsDialog(QWidget *context, NoteStatistics statistics)
{
    const AppTexts &texts = currentTexts();
    auto *panel = new DialogPanel(texts.notesOverview());
    panel->setObjectName(QStringLiteral("notesOverviewDialog"));
    // The dialog shows four lines, in this order: notes, words, checklists and locked notes.
    panel->setMessage(texts.overviewNotes(statistics.notes) + u'\n' + texts.overviewTotalWords(statistics.words) + u'\n'
                      + texts.overviewChecklists(statistics.checklists) + u'\n'
                      + texts.overviewLockedNotes(statistics.locked));
    auto *close = makeTextButton(texts.done(), panel);
    close->setObjectName(QStringLiteral("notesOverviewClose"));
    // Closing pops without a result; the task only waits for the dialog to go and returns nothing.
    QObject::connect(close, &QPushButton::clicked, panel, [panel] { popWithoutResult(panel); });
    panel->addAction(close);
    close->setFocus();
    co_await showAppDialog(context, panel);
}

} // namespace marlix
