// Draws the template gallery and previews, the reminder pickers and chip, the sound picker and an
// editor with a place, in English and Arabic, light and dark, narrow and wide, as PNG files for a
// person to look at; and prints the call a reminder makes on a notification server (a fake one on
// a private bus):
//   workspace_addons_shots <folder>
// or, with --check instead of a folder, looks at the screens for text cut off in every language at
// the smallest window (see support/screen_shots.h).

#include "workspace/editor/note_editor_screen.h"
#include "workspace/editor/note_write_queue.h"
#include "workspace/reminders/reminder_controls.h"
#include "workspace/reminders/reminder_toast.h"
#include "workspace/templates/template_gallery_screen.h"

#include "notifications/freedesktop_notifications.h"

#include "core/async_utils.h"
#include "core/encryption_session.h"
#include "core/files_service.h"
#include "core/item_envelope.h"
#include "core/note_cache.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_theme.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_language.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include "private_bus.h"
#include "support/run_task.h"
#include "support/shots_session.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace marlix;

namespace {

// Runs the event loop for a fixed number of rounds with a short sleep between each, so animations,
// layout and deferred paints finish before a shot is taken. With the default of 30 rounds and a 12
// ms sleep, that is at least 360 ms of waiting.
void settle(int rounds = 30)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(12);
    }
}

// The recorded Notify call of a ring3 reminder, as a notification server receives it.
void printRecordedNotification()
{
    test::PrivateBus bus;
    if (!bus.isRunning()) {
        std::printf("no dbus-daemon: no recorded notification\n");
        return;
    }
    QString recorded;
    // The fake server answers every call. Only an 8-argument Notify is recorded, and it gets a
    // reply carrying the notification id 1. Any other method gets an empty reply.
    test::ScriptedObject server([&](const QDBusMessage &call) {
        const auto args = call.arguments();
        if (call.member() == QStringLiteral("Notify") && args.size() == 8) {
            // Hints arrive as a D-Bus dictionary inside the seventh argument and must be unpacked
            // with qdbus_cast. Byte-typed values are printed with QString::number, so they show as
            // decimal numbers.
            const auto hints = qdbus_cast<QVariantMap>(args[6]);
            QStringList hintTexts;
            for (auto it = hints.begin(); it != hints.end(); ++it)
                hintTexts << it.key() + u'='
                                 + (it.value().metaType() == QMetaType::fromType<uchar>() ? QString::number(it.value().value<uchar>())
                                                                                          : it.value().toString());
            // The indices follow the freedesktop Notify signature. The icon at index 2 is skipped,
            // and actions are joined with commas.
            recorded = QStringLiteral("Notify(app_name=\"%1\", replaces_id=%2, summary=\"%3\", body=\"%4\", actions=[%5], "
                                      "hints={%6}, expire_timeout=%7)")
                           .arg(args[0].toString(), args[1].toString(), args[3].toString(), args[4].toString(),
                                args[5].toStringList().join(QStringLiteral(", ")), hintTexts.join(QStringLiteral(", ")),
                                args[7].toString());
            return call.createReply(QVariant::fromValue(uint(1)));
        }
        return call.createReply();
    });
    auto service = bus.connect(QStringLiteral("server"));
    // The object is registered before the well-known name is claimed, so a client that resolves
    // the name already finds the object path.
    service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server);
    service.registerService(QStringLiteral("org.freedesktop.Notifications"));
    notifications::FreedesktopNotifications facility(bus.connect(QStringLiteral("client")),
                                                      [] { return QDateTime::currentMSecsSinceEpoch(); });
    notifications::NotificationSetup setup;
    setup.appName = QStringLiteral("Marlix Note");
    facility.initialize(setup);
    const auto &texts = currentTexts();
    // The same note id goes into both the notification id and the toast payload, and ring3 picks
    // the sound hint that appears in the printed hints.
    facility.show(notificationIdFor(QStringLiteral("00000000-0000-4000-8000-000000000001")),
                  reminderToastXml(texts.openAppToSeeNote(), QStringLiteral("00000000-0000-4000-8000-000000000001"),
                                   WindowsReminderSound::ring3, texts.reminderNotificationTitle()));
    // Blocks until the server callback has filled the text. The show call above only sends the
    // message, and the reply is handled by the event loop.
    test::processEventsUntil([&] { return !recorded.isEmpty(); });
    std::printf("%s\n", qPrintable(recorded));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    test::ScreenShots shots;
    // A false result from startShots, for example bad command-line arguments, ends the program
    // with exit status 2 before any window is built.
    if (!test::startShots(shots, argc, argv, MARLIX_FONTS_DIR))
        return 2;
    test::ShotsSession session;
    NotesRepository notes(attachmentDeleterOf(std::make_shared<FilesService>()));
    installReminderHooks();

    for (auto language : shots.languages()) {
        test::useLanguage(language);
        const bool arabic = layoutDirectionOf(language) == Qt::RightToLeft;
        const QString lang = appLanguageName(language);
        // The bus round trip is printed only once, in the English pass, and is skipped in --check
        // mode, where only cut-off text matters.
        if (language == AppLanguage::en && !shots.checking())
            printRecordedNotification();

        NoteRecord placed;
        placed.title = arabic ? QStringLiteral("موعد طبيب الأسنان") : QStringLiteral("Dentist appointment");
        placed.body = arabic ? QStringLiteral("إحضار بطاقة التأمين.") : QStringLiteral("Bring the insurance card.");
        placed.location = arabic ? QStringLiteral("الجيزة، القاهرة") : QStringLiteral("Giza, Cairo");
        // The reminder is 18 December 2026 at 09:30 in local time. It is converted from
        // milliseconds to microseconds because that is the unit the note record stores.
        placed.reminderAt = usFromMs(QDateTime(QDate(2026, 12, 18), QTime(9, 30)).toMSecsSinceEpoch());
        // One note is created per language and reused for every theme and width of that language.
        placed.id = test::runTask(notes.createNote(placed));

        for (auto mode : shots.themes()) {
            const QString theme = mode == AppThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
            for (int width : shots.widths(420, 1100)) {
                // Any width below 600 is named narrow; everything else is named wide.
                const QString size = width < 600 ? QStringLiteral("narrow") : QStringLiteral("wide");
                QWidget root;
                root.setLayoutDirection(layoutDirectionOf(language));
                applyAppTheme(&root, themeOf(mode));
                root.resize(width, shots.height(760));
                auto *navigator = new Navigator(&root);
                navigator->resize(root.size());
                // A blank base route stays at the bottom, so every later pop has something to
                // return to.
                navigator->push(new AppRoute(new QWidget));
                root.show();

                openTemplateGallery(navigator);
                settle();
                shots.take(&root, QStringLiteral("gallery-%1-%2-%3").arg(lang, theme, size));

                // Takes four template previews. Their file names use index + 1, so the files are
                // numbered 1, 4, 11 and 12.
                for (int index : {0, 3, 10, 11}) {
                    navigator->push(new AppPageRoute(new TemplatePreviewScreen(builtInTemplates()[std::size_t(index)])));
                    settle();
                    shots.take(&root, QStringLiteral("preview-%1-%2-%3-%4").arg(lang, theme, size).arg(index + 1));
                    navigator->pop();
                    settle();
                }
                // This pops the gallery itself, so the editor below is pushed onto the base route.
                navigator->pop();
                settle();

                NoteEditorOptions options;
                options.note = placed;
                auto *editor = pushNoteEditorPage(navigator, options);
                settle();
                shots.take(&root, QStringLiteral("editor-place-reminder-%1-%2-%3").arg(lang, theme, size));

                const QDate today = QDate::currentDate();
                // The date picker is started without waiting for its result, so the open picker
                // can be captured. The allowed range runs from today to 1825 days ahead, and 18
                // December 2026 starts out selected. popWithoutResult then closes the picker
                // before the next one opens.
                detach(pickReminderDate(editor, today, today.addDays(1825), QDate(2026, 12, 18)));
                settle();
                shots.take(&root, QStringLiteral("reminder-date-%1-%2-%3").arg(lang, theme, size));
                popWithoutResult(navigator);
                settle();
                detach(pickReminderTime(editor, QTime(9, 30)));
                settle();
                shots.take(&root, QStringLiteral("reminder-time-%1-%2-%3").arg(lang, theme, size));
                popWithoutResult(navigator);
                settle();
                detach(buildReminderSoundPicker(editor, WindowsReminderSound::ring3));
                settle();
                shots.take(&root, QStringLiteral("sound-picker-%1-%2-%3").arg(lang, theme, size));
                popWithoutResult(navigator);
                settle();
                root.hide();
            }
        }
    }
    // Pending note writes are flushed before the local sign-out, so none are left running against
    // a closed session.
    test::runTask(NoteWriteQueue::drain());
    test::runTask(sessionHolder().signOutLocally());
    return shots.finish();
}
