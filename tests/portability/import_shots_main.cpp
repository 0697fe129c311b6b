// Pictures of the imports for a person to look at (not a test): an import in progress, its
// summary, the Day One question and the failure list, in both directions, themes and widths.
// Usage: portability_import_shots <folder>, or --check for text cut off on the backup page and
// these dialogs in every language at the smallest window (see support/screen_shots.h).

#include "core/encryption_session.h"
#include "core/item_envelope.h"
#include "core/note_cache.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "portability/backup_export_screen.h"
#include "portability/zip_writer.h"
#include "shell/app_fonts.h"
#include "shell/app_style.h"
#include "shell/app_theme.h"
#include "shell/navigator.h"
#include "shell/texts/language_notifier.h"

#include "core/async_utils.h"
#include "support/run_task.h"
#include "support/shots_session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

using namespace marlix;

namespace {

class Dialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(QWidget *) override { co_return picked; }
    QCoro::Task<std::optional<QString>> saveFile(QWidget *, QString, QByteArray) override { co_return std::nullopt; }
    std::optional<PickedFile> picked;
};

class Uploader final : public ImportUploader {
public:
    QCoro::Task<AttachmentRecord> uploadAttachment(QByteArray bytes, QString name) override
    {
        auto hold = held;
        ++count;
        if (hold)
            co_await awaitEvent(hold);
        if (full)
            throw AttachmentError(AttachmentFailure::quotaFull);
        co_return AttachmentRecord{QStringLiteral("%1").arg(count, 32, 16, QLatin1Char('0')), name, bytes.size(),
                                   QStringLiteral("a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2U=")};
    }
    QCoro::Task<> deleteBlob(QString) override { co_return; }
    std::shared_ptr<AsyncEvent> held;
    bool full = false;
    int count = 0;
};

class NoBlobs final : public AttachmentBlobDeleter {
public:
    QCoro::Task<> deleteBlob(QString) override { co_return; }
};

class Instant final : public Sleeper {
public:
    QCoro::Task<> sleep(std::chrono::milliseconds) override { co_return; }
};

QByteArray zipOf(std::vector<std::pair<QString, QByteArray>> files)
{
    std::vector<ZipEntry> entries;
    for (auto &[path, bytes] : files)
        entries.push_back(ZipEntry{path, bytes, true, 1'700'000'000});
    return writeZip(entries);
}

template<typename T>
T *newest(QWidget &root, const char *name)
{
    T *found = nullptr;
    test::processEventsUntil([&] {
        found = nullptr;
        for (auto *c : root.findChildren<T *>(QString::fromLatin1(name)))
            if (c->isVisible())
                found = c;
        return found != nullptr;
    });
    return found;
}

// Lets dialog transitions finish (this program takes pictures; it checks nothing).
void settle()
{
    test::settleFor(700);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::ScreenShots shots;
    if (!test::startShots(shots, argc, argv, MARLIX_FONTS_DIR))
        return 2;
    installAppStyle();

    for (AppLanguage language : shots.languages())
        for (AppThemeMode mode : shots.themes())
            for (const int width : shots.widths(420, 1280)) {
                const bool arabic = layoutDirectionOf(language) == Qt::RightToLeft;
                const bool dark = mode == AppThemeMode::dark;
                test::useLanguage(language);
                test::ShotsSession session("reader@example.com");

                auto dialogs = std::make_shared<Dialogs>();
                auto uploader = std::make_shared<Uploader>();
                BackupExportOptions options;
                options.dialogs = dialogs;
                options.uploads = uploader;
                options.sleeper = std::make_shared<Instant>();
                Navigator nav;
                nav.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
                applyAppTheme(&nav, themeOf(dark ? AppThemeMode::dark : AppThemeMode::light));
                nav.resize(width, shots.height(820));
                auto *screen = new BackupExportScreen(options);
                nav.push(new AppRoute(screen));
                nav.show();
                settle();
                const QString stem = QStringLiteral("import-%1-%2-%3-")
                                         .arg(appLanguageName(language),
                                              dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                              width < 1080 ? QStringLiteral("narrow") : QStringLiteral("wide"));
                shots.take(&nav, stem + QStringLiteral("page"));

                // Other apps: in progress, then the summary.
                std::vector<std::pair<QString, QByteArray>> files;
                for (int i = 0; i < 12; ++i)
                    files.push_back({QStringLiteral("n%1.md").arg(i), QByteArray("# Note\n![](p.png)")});
                files.push_back({QStringLiteral("p.png"), QByteArray("png")});
                dialogs->picked = PickedFile{QStringLiteral("vault.zip"), zipOf(files)};
                uploader->held = std::make_shared<AsyncEvent>();
                detach(screen->controller()->importFromOtherApps());
                test::processEventsUntil([&] { return uploader->count >= 1; });
                auto held = uploader->held;
                uploader->held.reset();
                held->set();
                test::processEventsUntil([&] { return uploader->count >= 6; });
                uploader->held = std::make_shared<AsyncEvent>();
                test::processEventsUntil([&] { return uploader->count >= 7; });
                settle();
                shots.take(&nav, stem + QStringLiteral("progress"));
                held = uploader->held;
                uploader->held.reset();
                held->set();
                newest<QWidget>(nav, "importSummaryDialog");
                settle();
                shots.take(&nav, stem + QStringLiteral("summary"));
                newest<QPushButton>(nav, "dialogYes")->click();
                test::processEventsUntil([&] { return !screen->controller()->busy(); });

                // Day One: a failure list, then the question about notes that differ.
                const QByteArray journal = arabic
                    ? QByteArray("{\"entries\":[{\"uuid\":\"E1\",\"creationDate\":\"2024-03-07T08:00:00\",\"text\":\"يوم على النيل مع العائلة، والشمس فوق الماء طوال اليوم\","
                                 "\"photos\":[{\"md5\":\"a\",\"type\":\"jpeg\"},{\"md5\":\"b\",\"type\":\"jpeg\"}]},"
                                 "{\"uuid\":\"E2\",\"creationDate\":\"2024-03-09T08:00:00\",\"text\":\"زيارة المتحف\"}]}")
                    : QByteArray("{\"entries\":[{\"uuid\":\"E1\",\"creationDate\":\"2024-03-07T08:00:00\",\"text\":\"A day on the Nile with the family, sun on the water all day\","
                                 "\"photos\":[{\"md5\":\"a\",\"type\":\"jpeg\"},{\"md5\":\"b\",\"type\":\"jpeg\"}]},"
                                 "{\"uuid\":\"E2\",\"creationDate\":\"2024-03-09T08:00:00\",\"text\":\"Museum visit\"}]}");
                const QByteArray dayOne = zipOf({{QStringLiteral("Journal.json"), journal},
                                                 {QStringLiteral("photos/a.jpeg"), QByteArray("a")},
                                                 {QStringLiteral("photos/b.jpeg"), QByteArray("b")}});
                uploader->full = true;
                dialogs->picked = PickedFile{QStringLiteral("dayone.zip"), dayOne};
                detach(screen->controller()->importFromDayOne());
                newest<QWidget>(nav, "importFailureList");
                settle();
                shots.take(&nav, stem + QStringLiteral("dayone-failures"));
                newest<QPushButton>(nav, "dialogYes")->click();
                test::processEventsUntil([&] { return !screen->controller()->busy(); });

                NotesRepository notes(std::make_shared<NoBlobs>());
                for (auto note : test::runTask(notes.listLiveNotes())) {
                    note.body += QStringLiteral(" ✎");
                    test::runTask(notes.saveNote(note));
                }
                uploader->full = false;
                dialogs->picked = PickedFile{QStringLiteral("dayone.zip"), dayOne};
                detach(screen->controller()->importFromDayOne());
                newest<QWidget>(nav, "dayOneDifferDialog");
                settle();
                shots.take(&nav, stem + QStringLiteral("dayone-differ"));
                newest<QPushButton>(nav, "dialogNo")->click();
                newest<QWidget>(nav, "importSummaryDialog");
                newest<QPushButton>(nav, "dialogYes")->click();
                test::processEventsUntil([&] { return !screen->controller()->busy(); });
                test::runTask(sessionHolder().signOutLocally());
                encryptionSession().lockEncryptionSession();
                setAppSupportFolder(std::nullopt);
            }
    return shots.finish();
}
