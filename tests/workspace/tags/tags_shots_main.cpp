// Draws the tags page, the tag dialog, an editor with image and file attachments, the image viewer
// and a file's action sheet, in English and Arabic, light and dark, narrow and wide, and saves the
// pictures as PNG files for a person to look at:
//   workspace_tags_shots <folder>
// or, with --check instead of a folder, looks at them for text cut off in every language at the
// smallest window (see support/screen_shots.h).

#include "workspace/editor/editor_attachments.h"
#include "workspace/editor/image_viewer_screen.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/editor/note_write_queue.h"
#include "workspace/tags/tag_dialog.h"
#include "workspace/tags/tags_screen.h"

#include "core/async_utils.h"
#include "core/encryption_session.h"
#include "core/files_service.h"
#include "core/item_envelope.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "core/tags_repository.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_theme.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_language.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include "support/run_task.h"
#include "support/shots_session.h"

#include <QApplication>
#include <QListView>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace marlix;

namespace {

// Forwards to test::settleFor. Callers pass longer values after opening or closing a page or
// dialog than after a focus change.
void settle(int ms = 120)
{
    test::settleFor(ms);
}

// Draws a diagonal gradient from a to b with a translucent white circle on it, centred at 70%
// across and 30% down with a radius of 12% of the width. For 640×420 that is a circle at (448,
// 126) with a radius of 76.8.
QByteArray picture(int w, int h, QColor a, QColor b)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, a);
    gradient.setColorAt(1, b);
    p.fillRect(image.rect(), gradient);
    p.setBrush(QColor(255, 255, 255, 160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.7, h * 0.3), w * 0.12, w * 0.12);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Encoded as JPEG, so these bytes decode as an image, unlike the "not a picture" bytes given
    // to broken.png.
    image.save(&buffer, "JPG");
    return bytes;
}

// Caches the bytes under the record's id with cacheBlob and returns the record that refers to
// them.
AttachmentRecord cached(const char *id, const QString &name, const QByteArray &bytes, qint64 size = -1)
{
    // A negative size means the size is the byte count. An explicit size overrides it, so "README"
    // reports 812 while only 10 bytes are cached.
    AttachmentRecord record{QString::fromLatin1(id), name, size < 0 ? bytes.size() : size, QString()};
    cacheBlob(record.id, bytes);
    return record;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    test::ScreenShots shots;
    // Exits with 2 when test::startShots reports failure, before any page is built.
    if (!test::startShots(shots, argc, argv, MARLIX_FONTS_DIR))
        return 2;
    test::ShotsSession session;
    TagsRepository tags;
    NotesRepository notes(attachmentDeleterOf(std::make_shared<FilesService>()));

    auto save = [&](QWidget &root, const QString &name) { shots.take(&root, name); };
    for (auto language : shots.languages()) {
        test::useLanguage(language);
        // Any right-to-left language gets the Arabic sample names and texts. Every other language
        // gets the English ones.
        const bool arabic = layoutDirectionOf(language) == Qt::RightToLeft;
        const QString lang = appLanguageName(language);
        // Saving replaces the whole tag list for each language. The long third name is there to
        // show how a name that does not fit is cut.
        test::runTask(tags.saveTags(arabic ? TagList{TagRecord{"t1", QString::fromUtf16(u"عمل"), 0xffe05d5d},
                                                     TagRecord{"t2", QString::fromUtf16(u"أفكار"), 0xff4a7fc1},
                                                     TagRecord{"t3", QString::fromUtf16(u"رحلة الصيف إلى الإسكندرية مع العائلة والأصدقاء"), 0xff5fa65c},
                                                     TagRecord{"t4", QString::fromUtf16(u"وصفات"), 0xffd97aa6}}
                                          : TagList{TagRecord{"t1", "Work", 0xffe05d5d}, TagRecord{"t2", "Ideas", 0xff4a7fc1},
                                                    TagRecord{"t3", "Summer trip to the coast with the whole family", 0xff5fa65c},
                                                    TagRecord{"t4", "Recipes", 0xffd97aa6}}));
        NoteRecord note;
        note.title = arabic ? QStringLiteral("رحلة الصيف") : QStringLiteral("Summer trip");
        note.body = arabic ? QStringLiteral("صور التذاكر والحجز.") : QStringLiteral("Tickets and the booking.");
        note.tagIds = {QStringLiteral("t1"), QStringLiteral("t3")};
        // The attachments cover two decodable JPEGs of different shapes (640×420 and 300×600), one
        // file that does not decode as a picture, and four files whose stated sizes differ from
        // their cached bytes.
        note.attachments = {
            cached("00000000000000000000000000000a01", QStringLiteral("beach.jpg"), picture(640, 420, QColor(0x4a7fc1), QColor(0xd9c13b))),
            cached("00000000000000000000000000000a02", QStringLiteral("IMG_2041.JPG"), picture(300, 600, QColor(0x5fa65c), QColor(0x1e1b16))),
            cached("00000000000000000000000000000a03", QStringLiteral("broken.png"), QByteArray("not a picture")),
            cached("00000000000000000000000000000a04", arabic ? QStringLiteral("تذاكر القطار.pdf") : QStringLiteral("train tickets.pdf"),
                   QByteArray(1000, 'p'), 1'572'864),
            cached("00000000000000000000000000000a05", QStringLiteral("booking-confirmation-with-a-very-long-name.docx"),
                   QByteArray(100, 'd'), 15'728'640),
            cached("00000000000000000000000000000a06", QStringLiteral("README"), QByteArray(10, 'r'), 812),
            // A name in the other script: it reads in its own direction in the chip and the sheet.
            cached("00000000000000000000000000000a07", arabic ? QStringLiteral("2024 train tickets.pdf") : QStringLiteral("تذاكر القطار 2024.pdf"),
                   QByteArray(500, 'q'), 40'960),
        };
        // The id returned by createNote is stored in note, so the editor opened below works on the
        // saved note.
        note.id = test::runTask(notes.createNote(note));

        for (auto mode : shots.themes()) {
            const QString look = mode == AppThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
            for (int width : shots.widths(420, 1000)) {
                // Widths below 600 are named narrow, so 420 gives "narrow" and 1000 gives "wide".
                const QString size = width < 600 ? QStringLiteral("narrow") : QStringLiteral("wide");
                // Builds names such as "tags-<language>-dark-narrow" from the part, the language
                // name, the theme and the width class.
                auto shot = [&](const QString &what) { return QStringLiteral("%1-%2-%3-%4").arg(what, lang, look, size); };
                QWidget root;
                root.setLayoutDirection(layoutDirectionOf(language));
                applyAppTheme(&root, themeOf(mode));
                root.resize(width, shots.height(760));
                auto *navigator = new Navigator(&root);
                navigator->resize(root.size());
                // A blank base route sits under every pushed page, so each pop below returns to
                // it.
                navigator->push(new AppRoute(new QWidget));
                root.show();

                auto *page = pushTagsPage(navigator);
                settle(500);
                save(root, shot(QStringLiteral("tags")));
                // The keyboard's focus ring on the first row.
                root.setAttribute(Qt::WA_KeyboardFocusChange); // as after a Tab
                // Focus only shows once the root is the active window.
                QApplication::setActiveWindow(&root);
                page->list()->setFocus(Qt::TabFocusReason);
                page->list()->setCurrentIndex(page->list()->model()->index(0, 0));
                settle(100);
                save(root, shot(QStringLiteral("tags-focus")));
                // Focus moves off the list, so the ring does not appear in the later shots.
                page->setFocus(Qt::OtherFocusReason);
                // The dialog for a new tag, then with its error line.
                QTest::mouseClick(page->addButton(), Qt::LeftButton);
                settle(300);
                save(root, shot(QStringLiteral("tag-dialog")));
                // Clicking + put the tag dialog on top as an OverlayRoute. The guard skips the
                // error shot if it is not there.
                if (auto *route = qobject_cast<OverlayRoute *>(navigator->topRoute())) {
                    auto *panel = static_cast<TagDialogPanel *>(route->panel());
                    // The name field is still empty, so saving is refused and the error line shows
                    // while the dialog stays open. pop then closes it.
                    panel->chooseColor(0xff8b6bc9);
                    panel->saveTagDialog();
                    settle(200);
                    save(root, shot(QStringLiteral("tag-dialog-error")));
                    navigator->pop();
                }
                settle(300);
                // This pop closes the tags page itself.
                navigator->pop();
                settle(400);

                NoteEditorOptions options;
                options.note = note;
                auto *editor = pushNoteEditorPage(navigator, options);
                settle(400);
                // Starts a new upload while the editor is open and does not wait for it. The
                // longer settle gives the new attachment time to appear next to the cached ones.
                detach(editor->attachments()->uploadAttachmentBytes(QStringLiteral("scan-0007.pdf"), QByteArray(2000, 's')));
                settle(900);
                save(root, shot(QStringLiteral("editor-attachments")));
                // Blurred: the thumbnails are drawn under the blur too.
                editor->controller()->toggleBlurFromEditor();
                settle(400);
                save(root, shot(QStringLiteral("editor-attachments-blurred")));
                // The second toggle turns the blur off again for the shots that follow.
                editor->controller()->toggleBlurFromEditor();
                settle(300);
                // Finds the tag picker's opener by its visible label in the current language and
                // clicks the first match only.
                for (auto *button : editor->findChildren<QPushButton *>())
                    if (button->text() == currentTexts().tags() && button->isVisible()) {
                        button->click();
                        break;
                    }
                settle(500);
                save(root, shot(QStringLiteral("tag-picker")));
                navigator->pop();
                settle(300);

                // The viewer gets the beach.jpg record and freshly drawn bytes made with the same
                // arguments as the cached picture.
                auto *viewer = new ImageViewerScreen(note.attachments[0], picture(640, 420, QColor(0x4a7fc1), QColor(0xd9c13b)));
                navigator->push(new AppRoute(viewer));
                settle(500);
                save(root, shot(QStringLiteral("viewer")));
                navigator->pop();
                settle(400);
                // Opening the PDF, index 3, shows the file's action sheet. The pop after the shot
                // closes it.
                detach(editor->attachments()->openAttachment(note.attachments[3]));
                settle(700);
                save(root, shot(QStringLiteral("file-sheet")));
                navigator->pop();
                settle(300);
                // Index 6 has a name in the other script, to show its direction in the sheet.
                detach(editor->attachments()->openAttachment(note.attachments[6]));
                settle(700);
                save(root, shot(QStringLiteral("file-sheet-other-script")));
                navigator->pop();
                settle(300);
                // Hidden before the next pass builds a new root.
                root.hide();
            }
        }
    }
    // Waits for queued note writes, then signs out locally, before shots.finish() gives the exit
    // code.
    test::runTask(NoteWriteQueue::drain());
    test::runTask(sessionHolder().signOutLocally());
    return shots.finish();
}
