#pragma once

// The avatar menu of a narrow home, the quick-actions sheet and the notes overview: their
// entries and counts as plain data, and the widgets that show them.

#include "core/note_cache.h"
#include "workspace/home/home_glyphs.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

class QMenu;
class QWidget;

namespace marlix {

class AppTexts;

// The action values the side pane and the avatar menu hand to runHomeMenuAction.
namespace homeAction {
inline constexpr const char *logout = "logout";
inline constexpr const char *trash = "trash";
inline constexpr const char *archive = "archive";
inline constexpr const char *settings = "settings";
inline constexpr const char *quickActions = "quickActions";
inline constexpr const char *tags = "tags";
inline constexpr const char *help = "help";
inline constexpr const char *templates = "templates";
inline constexpr const char *dismissMenu = "dismissMenu";
} // namespace homeAction

struct HomeMenuItem {
    enum class Kind { caption, divider, action };
    Kind kind = Kind::action;
    QString label;
    QString value;
    std::optional<Glyph> glyph;
};

// The avatar menu's entries in order: the e-mail (closes the menu), a divider, then the actions.
std::vector<HomeMenuItem> buildHomeMenuItems(const AppTexts &texts, const QString &email);

// A popup menu of those entries; a chosen entry's value comes back through `chosen`.
QMenu *makeHomeMenu(QWidget *parent, const std::vector<HomeMenuItem> &items);

// Words are counted by the editor's countWords (workspace/editor/text_runs.h).
struct NoteStatistics {
    int notes = 0;
    int words = 0; // text notes only
    int checklists = 0;
    int locked = 0;

    bool operator==(const NoteStatistics &) const = default;
};
NoteStatistics noteStatisticsOf(const SharedNoteList &notes);

// The quick-actions sheet; completes with the chosen entry ("newNote", "scrollTop",
// "scrollBottom", "overview") or none when dismissed.
QCoro::Task<std::optional<QString>> showQuickActionsSheet(QWidget *context);

// The notes overview dialog with its four lines and one close action.
QCoro::Task<> showNoteStatisticsDialog(QWidget *context, NoteStatistics statistics);

} // namespace marlix
