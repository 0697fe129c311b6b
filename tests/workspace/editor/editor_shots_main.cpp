// Draws the note editor (page and pane) in English and Arabic, light and dark, narrow and wide,
// and saves the pictures as PNG files for a person to look at:
//   workspace_editor_shots <folder>
// or, with --check instead of a folder, looks at the page for text cut off in every language at
// the smallest window (see support/screen_shots.h).

#include "workspace/editor/checklist_body.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/editor/note_write_queue.h"
#include "workspace/editor/rich_text_controller.h"

#include "core/encryption_session.h"
#include "core/files_service.h"
#include "core/item_envelope.h"
#include "core/note_cache.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "core/tags_repository.h"
#include "shell/app_fonts.h"
#include "shell/app_theme.h"
#include "shell/texts/app_language.h"
#include "shell/texts/language_notifier.h"

#include "support/run_task.h"
#include "support/shots_session.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cstdio>

using namespace marlix;

namespace {

// Builds one formatting run that covers `length` characters of the body with the given bold,
// italic and size; any other TextRun fields keep their defaults.
TextRun run(std::int64_t length, bool bold, bool italic, TextSizeLevel size)
{
    TextRun r;
    r.length = length;
    r.bold = bold;
    r.italic = italic;
    r.size = size;
    return r;
}

// Splits the body into six parts and gives each part its own run, taking each run's length from
// its part's size. The runs therefore add up to exactly the body's length in either language,
// however long the words are. The tag list and the pin show those parts of the page in the picture
// too.
NoteRecord styledNote(bool arabic)
{
    NoteRecord note;
    // The first part is the heading line. The second part starts with a newline, so the heading
    // sits alone on the body's first line.
    const QStringList parts = arabic
        ? QStringList{QStringLiteral("خطة الأسبوع"), QStringLiteral("\nنص عريض "), QStringLiteral("ومائل "),
                      QStringLiteral("وكبير "), QStringLiteral("وصغير"), QStringLiteral(" ونص عادي بعده.")}
        : QStringList{QStringLiteral("Weekly plan"), QStringLiteral("\nBold words "), QStringLiteral("in italic "),
                      QStringLiteral("large "), QStringLiteral("and small"), QStringLiteral(" then plain text.")};
    note.title = arabic ? QStringLiteral("ملاحظة منسقة") : QStringLiteral("A styled note");
    // The parts are joined with no separator, so the body's length is exactly the sum of the part
    // sizes the runs were measured from.
    note.body = parts.join(QString());
    // Each run follows its part in order. For the English note, "Weekly plan" has 11 characters,
    // so the first run is bold and large over 11 characters, and the next run starts at the
    // newline.
    note.bodyRuns = {run(parts[0].size(), true, false, TextSizeLevel::large),
                     run(parts[1].size(), true, false, TextSizeLevel::normal),
                     run(parts[2].size(), false, true, TextSizeLevel::normal),
                     run(parts[3].size(), false, false, TextSizeLevel::large),
                     run(parts[4].size(), false, false, TextSizeLevel::small),
                     run(parts[5].size(), false, false, TextSizeLevel::normal)};
    // "tag-gone" has no TagRecord among those main saves, so the note also names a tag that does
    // not exist; the other four ids match saved tags.
    note.tagIds = {QStringLiteral("tag-a"), QStringLiteral("tag-b"), QStringLiteral("tag-c"), QStringLiteral("tag-d"),
                   QStringLiteral("tag-gone")};
    note.pinned = true;
    return note;
}

// Makes a checklist of seven items: two headers, a checked item long enough to wrap in a narrow
// window, plain items, and one item with a label. The shots can then show headers, strike-through
// over wrapped lines and labels.
NoteRecord checklistNote(bool arabic)
{
    NoteRecord note;
    note.title = arabic ? QStringLiteral("قائمة التسوق") : QStringLiteral("Groceries");
    note.isChecklist = true;
    // The lambda's arguments follow ChecklistItem's field order (id, text, checked, header,
    // label). Header defaults to false and label to none, so most items need only three arguments.
    auto item = [](QString id, QString text, bool checked, bool header = false, std::optional<QString> label = {}) {
        return ChecklistItem{std::move(id), std::move(text), checked, header, std::move(label)};
    };
    if (arabic) {
        // The long item "b" is checked, so its strike-through is drawn across every line it wraps
        // onto; "l" carries a label.
        note.checklistItems = {item("h1", "الفطور", false, true), item("a", "حليب", true), item("b", "خبز طازج من المخبز القريب من البيت صباح الجمعة قبل الصلاة", true),
                               item("c", "بيض", false), item("h2", "الأسبوع", false, true),
                               item("l", "اجتماع", false, false, QStringLiteral("السبت")), item("d", "شاي", false)};
    } else {
        // Same shape as the Arabic list, item for item, so each language's shots show the same
        // cases.
        note.checklistItems = {item("h1", "Breakfast", false, true), item("a", "Milk", true),
                               item("b", "Fresh bread from the bakery around the corner, before it closes at noon", true),
                               item("c", "Eggs", false), item("h2", "Week", false, true),
                               item("l", "Team meeting", false, false, QStringLiteral("Sat")), item("d", "Tea", false)};
    }
    return note;
}

// Every wait in main uses this same count of settle rounds, so each shot is taken at the same
// point after its changes.
void settle()
{
    test::settleRounds(20);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    test::ScreenShots shots;
    // On a false return from startShots, the program exits with code 2 before any window or store
    // is made.
    if (!test::startShots(shots, argc, argv, MARLIX_FONTS_DIR))
        return 2;
    test::ShotsSession session;
    TagsRepository tags;
    // The tags are saved before any note is created, so the styled notes' "tag-a" to "tag-d"
    // resolve to names and colours in the shots.
    test::runTask(tags.saveTags({TagRecord{"tag-a", "Work", 0xFF4F7CAC}, TagRecord{"tag-b", "Ideas", 0xFFE05D5D},
                                 TagRecord{"tag-c", "Long tag name for a trip", 0xFF5DA87A},
                                 TagRecord{"tag-d", QString::fromUtf16(u"عائلة"), 0xFFD9A441}}));
    // The repository gets an attachment deleter built from a FilesService; main creates notes
    // through it for every language.
    NotesRepository notes(attachmentDeleterOf(std::make_shared<FilesService>()));

    // Each language creates its three notes once. All themes, layouts, widths and kinds in that
    // language then open those same stored notes.
    for (auto language : shots.languages()) {
        test::useLanguage(language);
        // Arabic content is chosen by the language's layout direction, so any right-to-left
        // language gets the Arabic notes.
        const bool arabic = layoutDirectionOf(language) == Qt::RightToLeft;
        auto styled = styledNote(arabic);
        // The id from createNote is written back into the local copy, so the editor opens an
        // existing stored note and not a new one.
        styled.id = test::runTask(notes.createNote(styled));
        auto list = checklistNote(arabic);
        list.id = test::runTask(notes.createNote(list));
        // The third note has the styled content but is blurred and locked for editing, for the
        // "blurred-read-only" shots.
        auto guarded = styledNote(arabic);
        guarded.blurred = true;
        guarded.editLocked = true;
        guarded.id = test::runTask(notes.createNote(guarded));
        for (auto mode : shots.themes()) {
            // The pane stands beside the list only in a wide window.
            for (bool embedded : shots.checking() ? std::vector<bool>{false} : std::vector<bool>{false, true}) {
                // The widths come from shots.widths. The shot's name later calls anything under
                // 600 "narrow" and the rest "wide".
                for (int width : shots.widths(420, 900)) {
                    // Kind 0 is the styled note, 1 the checklist and 2 the blurred, locked copy;
                    // the same mapping picks the note and the name.
                    for (int kind : {0, 1, 2}) {
                        // Each shot gets a fresh root widget that owns its layout and editor. All
                        // of it is destroyed at the end of this iteration, so no state carries
                        // from one shot to the next.
                        QWidget root;
                        root.setLayoutDirection(layoutDirectionOf(language));
                        // The theme and direction are set on the root before the editor is added,
                        // so the editor is built under them.
                        applyAppTheme(&root, themeOf(mode));
                        auto *layout = new QVBoxLayout(&root);
                        layout->setContentsMargins(0, 0, 0, 0);
                        NoteEditorOptions options;
                        options.note = kind == 0 ? styled : kind == 1 ? list : guarded;
                        options.embedded = embedded;
                        auto *screen = new NoteEditorScreen(options);
                        layout->addWidget(screen);
                        // The window height comes from shots.height(720) and is the same for every
                        // width.
                        root.resize(width, shots.height(720));
                        root.show();
                        // Settles once before the keystroke so the editor is laid out and shown
                        // before the document changes.
                        settle();
                        // Show the editing bar as after a keystroke.
                        if (kind == 0) {
                            // Inserting a space and deleting it again leaves the text as stored,
                            // so the picture shows the note's own body while the editor has still
                            // seen an edit. Only the styled note gets this.
                            QTextCursor cursor(screen->controller()->body()->document());
                            cursor.movePosition(QTextCursor::End);
                            cursor.insertText(QStringLiteral(" "));
                            cursor.deletePreviousChar();
                        }
                        // Settles again so whatever the keystroke started is drawn before the
                        // picture is taken.
                        settle();
                        // Builds a name such as "editor-<language>-dark-pane-wide-styled" from the
                        // language, theme, layout, width class and kind.
                        const auto name = QStringLiteral("editor-%1-%2-%3-%4-%5")
                                              .arg(appLanguageName(language), mode == AppThemeMode::dark ? "dark" : "light",
                                                   embedded ? "pane" : "page", width < 600 ? "narrow" : "wide",
                                                   kind == 0 ? "styled" : kind == 1 ? "checklist" : "blurred-read-only");
                        shots.take(&root, name);
                        // Hidden before the root goes out of scope at the end of the iteration.
                        root.hide();
                    }
                }
            }
        }
    }
    // Any writes still queued by the editors are finished before the session is signed out below.
    test::runTask(NoteWriteQueue::drain());
    test::runTask(sessionHolder().signOutLocally());
    // The result of shots.finish() becomes the program's exit code.
    return shots.finish();
}
