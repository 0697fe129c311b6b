#include "portability/backup_export_controller.h"

#include "portability/backup_file.h"
#include "portability/backup_password_dialog.h"
#include "portability/day_one_import.h"
#include "portability/export_archive.h"
#include "portability/import_dialogs.h"
#include "portability/other_app_import.h"
#include "shell/app_style.h"
#include "shell/overlay_route.h"
#include "shell/password_prompt.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QPushButton>
#include <QTimer>

namespace marlix {

namespace {
int runningActions = 0;
} // namespace

struct BackupExportController::Services {
    std::shared_ptr<FileDialogs> dialogs;
    std::shared_ptr<FilesService> files;
    std::shared_ptr<FilesService> downloads;
    std::function<QDate()> today;
    std::shared_ptr<ImportUploader> uploads;
    std::shared_ptr<Sleeper> sleeper;
    NotesRepository notes;
    TagsRepository tags;

    Services(BackupExportOptions options)
        : dialogs(options.dialogs ? options.dialogs : platformFileDialogs()),
          files(options.files ? options.files : std::make_shared<FilesService>()),
          downloads(options.downloads ? options.downloads : std::make_shared<FilesService>()),
          today(options.today ? options.today : [] { return QDate::currentDate(); }),
          uploads(options.uploads ? options.uploads : importUploaderOf(files)),
          sleeper(options.sleeper ? options.sleeper : timerSleeper()),
          notes(attachmentDeleterOf(files))
    {
    }

    ImportServices importServices() const
    {
        return ImportServices{uploads, sleeper, systemClock(), std::make_shared<NotesRepository>(attachmentDeleterOf(files)),
                              std::make_shared<TagsRepository>()};
    }
};

namespace {

// The imports' messages, progress and dialogs on the page while it is shown.
class PageImportView final : public ImportView {
public:
    PageImportView(QPointer<BackupExportController> controller, QPointer<QWidget> page)
        : controller_(std::move(controller)), page_(std::move(page))
    {
    }
    bool stillShown() const override { return controller_ && page_; }
    void setProgress(double progress) override
    {
        if (controller_)
            controller_->setProgress(progress);
    }
    void showMessage(const QString &text) override
    {
        if (controller_)
            controller_->showDataMessage(text);
    }
    QCoro::Task<> showSummary(QString title, QStringList lines, QStringList failures) override
    {
        if (page_)
            co_await showImportSummary(page_, std::move(title), std::move(lines), std::move(failures));
    }
    QCoro::Task<bool> askRestoreDifferingNotes(int count) override
    {
        if (!page_)
            co_return false;
        co_return co_await marlix::askRestoreDifferingNotes(page_, count);
    }

private:
    QPointer<BackupExportController> controller_;
    QPointer<QWidget> page_;
};

} // namespace

QString fileDateStamp(QDate date)
{
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

QString fileDateStamp()
{
    return fileDateStamp(QDate::currentDate());
}

BackupExportController::BackupExportController(QWidget *page, BackupExportOptions options)
    : QObject(page), page_(page), services_(std::make_shared<Services>(std::move(options)))
{
}

BackupExportController::~BackupExportController() = default;

bool BackupExportController::anyActionRunning()
{
    return runningActions > 0;
}

void BackupExportController::setProgress(std::optional<double> progress)
{
    progress_ = progress;
    emit stateChanged();
}

void BackupExportController::showDataMessage(const QString &text)
{
    if (page_)
        showSnackBar(page_, text);
}

QCoro::Task<> BackupExportController::runBusyAction(std::function<QCoro::Task<>()> action)
{
    if (busy_ || runningActions > 0)
        co_return;
    QPointer<BackupExportController> self(this);
    ++runningActions;
    busy_ = true;
    emit stateChanged();
    bool failed = false;
    try {
        co_await action();
    } catch (...) {
        failed = true;
    }
    --runningActions;
    if (!self)
        co_return;
    if (failed)
        self->showDataMessage(currentTexts().somethingWentWrongTryAgain());
    self->busy_ = false;
    self->progress_.reset();
    emit self->stateChanged();
}

QCoro::Task<> BackupExportController::createEncryptedBackup()
{
    if (busy_ || runningActions > 0 || !page_)
        co_return;
    QPointer<BackupExportController> self(this);
    auto password = co_await askBackupPassword(page_);
    if (!password || !self)
        co_return;
    auto services = services_;
    co_await runBusyAction([self, services, password = *password]() -> QCoro::Task<> {
        auto notes = co_await services->notes.listLiveNotes();
        if (notes.empty()) {
            if (self)
                self->showDataMessage(currentTexts().nothingToBackUp());
            co_return;
        }
        auto tags = co_await services->tags.currentTags();
        auto count = qint64(notes.size());
        auto bytes = co_await encodeBackupFile(std::move(notes), password, std::move(tags));
        if (!self || !self->page_)
            co_return;
        auto name = QStringLiteral("marlix-note-backup-") + fileDateStamp(services->today()) + QStringLiteral(".mnbak");
        auto path = co_await services->dialogs->saveFile(self->page_, name, std::move(bytes));
        if (path && self)
            self->showDataMessage(currentTexts().backupSaved(count));
    });
}

QCoro::Task<> BackupExportController::restoreBackup()
{
    if (busy_ || runningActions > 0 || !page_)
        co_return;
    QPointer<BackupExportController> self(this);
    auto services = services_;
    auto picked = co_await services->dialogs->pickFile(page_);
    if (!picked || !self || !self->page_)
        co_return;
    if (isZipData(picked->bytes)) {
        // A ZIP is no backup file: Day One archives come this way too.
        co_await self->runDayOneImport(std::move(picked->bytes));
        co_return;
    }
    auto password = co_await promptPassword(self->page_, currentTexts().enterBackupPassword());
    if (!password || password->isEmpty() || !self)
        co_return;
    co_await self->runBusyAction([self, services, bytes = picked->bytes, password = *password]() -> QCoro::Task<> {
        const AppTexts &texts = currentTexts();
        BackupContents contents;
        try {
            contents = co_await decodeBackupFile(bytes, password);
        } catch (const NotABackupFileError &) {
            if (self)
                self->showDataMessage(texts.notABackupFile());
            co_return;
        } catch (const WrongBackupPasswordError &) {
            if (self)
                self->showDataMessage(texts.wrongBackupPassword());
            co_return;
        }
        RestoreOutcome outcome;
        try {
            outcome = co_await mergeBackupContents(std::move(contents), services->tags);
        } catch (const RestoreInterruptedError &error) {
            // The notes stored before the failure stay; say how many, after the failure itself.
            if (self)
                self->showDataMessage(texts.somethingWentWrongTryAgain() + QStringLiteral(" · ")
                                      + texts.restoredNotesSummary(error.outcome.stored, error.outcome.skipped));
            co_return;
        }
        if (self)
            self->showDataMessage(texts.restoredNotesSummary(outcome.stored, outcome.skipped));
    });
}

std::shared_ptr<ImportView> BackupExportController::importView()
{
    return std::make_shared<PageImportView>(QPointer<BackupExportController>(this), page_);
}

QCoro::Task<> BackupExportController::importFromDayOne()
{
    if (busy_ || runningActions > 0 || !page_)
        co_return;
    QPointer<BackupExportController> self(this);
    auto picked = co_await services_->dialogs->pickFile(page_);
    if (!picked || !self || !self->page_)
        co_return;
    co_await self->runDayOneImport(std::move(picked->bytes));
}

QCoro::Task<> BackupExportController::runDayOneImport(QByteArray bytes)
{
    const AppTexts *texts = &currentTexts();
    auto services = services_;
    auto view = importView();
    co_await runBusyAction([services, bytes, texts, view]() -> QCoro::Task<> {
        co_await importDayOneArchive(bytes, texts, services->importServices(), view);
    });
}

QCoro::Task<> BackupExportController::importFromOtherApps()
{
    if (busy_ || runningActions > 0 || !page_)
        co_return;
    QPointer<BackupExportController> self(this);
    const AppTexts *texts = &currentTexts();
    auto services = services_;
    auto picked = co_await services->dialogs->pickFile(page_);
    if (!picked || !self || !self->page_)
        co_return;
    auto view = self->importView();
    co_await self->runBusyAction([services, file = std::move(*picked), texts, view]() -> QCoro::Task<> {
        co_await runOtherAppImport(file.name, file.bytes, texts, services->importServices(), view);
    });
}

QCoro::Task<bool> confirmExport(QWidget *context, QString message)
{
    const AppTexts &texts = currentTexts();
    auto *panel = new DialogPanel(texts.exportUnencryptedQuestion());
    panel->setObjectName(QStringLiteral("exportConfirmDialog"));
    panel->setMessage(message);
    auto *cancel = makeTextButton(texts.cancel(), panel);
    auto *confirm = makeFilledButton(texts.exportAction(), panel);
    cancel->setObjectName(QStringLiteral("dialogNo"));
    confirm->setObjectName(QStringLiteral("dialogYes"));
    QObject::connect(cancel, &QPushButton::clicked, panel, [panel] { closeDialogNo(panel); });
    QObject::connect(confirm, &QPushButton::clicked, panel, [panel] { closeDialogYes(panel); });
    panel->addAction(cancel);
    panel->addAction(confirm);
    confirm->setDefault(true);
    QTimer::singleShot(0, confirm, [confirm] { confirm->setFocus(Qt::OtherFocusReason); });
    const std::optional<QVariant> answer = co_await showAppDialog(context, panel);
    co_return answer && answer->metaType() == QMetaType::fromType<bool>() && answer->toBool();
}

QCoro::Task<> BackupExportController::exportTextOnly()
{
    return runExport(false);
}

QCoro::Task<> BackupExportController::exportWithMedia()
{
    return runExport(true);
}

QCoro::Task<> BackupExportController::runExport(bool withMedia)
{
    if (busy_ || runningActions > 0 || !page_)
        co_return;
    QPointer<BackupExportController> self(this);
    const AppTexts &texts = currentTexts();
    bool confirmed = co_await confirmExport(page_, withMedia ? texts.exportEverythingWarning() : texts.exportTextOnlyWarning());
    if (!confirmed || !self)
        co_return;
    auto services = services_;
    co_await self->runBusyAction([self, services, withMedia]() -> QCoro::Task<> {
        auto notes = co_await services->notes.listLiveNotes();
        ExportFiles files;
        int failed = 0;
        if (withMedia) {
            std::vector<AttachmentRecord> wanted;
            for (const auto &note : notes)
                if (!note.locked)
                    wanted.insert(wanted.end(), note.attachments.begin(), note.attachments.end());
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                try {
                    files.insert(wanted[i].id, co_await services->downloads->downloadAttachment(wanted[i]));
                } catch (...) {
                    ++failed;
                }
                if (self)
                    self->setProgress(double(i + 1) / double(wanted.size()));
            }
        }
        auto tags = co_await services->tags.currentTags();
        auto archive = buildExportArchive(notes, tags, currentTexts().untitledNote(), files);
        if (!self || !self->page_)
            co_return;
        if (archive.noteCount == 0) {
            self->showDataMessage(currentTexts().nothingToBackUp());
            co_return;
        }
        auto name = QString::fromLatin1(withMedia ? "marlix-note-export-media-" : "marlix-note-export-")
                    + fileDateStamp(services->today()) + QStringLiteral(".zip");
        auto path = co_await services->dialogs->saveFile(self->page_, name, std::move(archive.bytes));
        if (!path || !self)
            co_return;
        if (withMedia)
            self->showDataMessage(currentTexts().exportSummary(archive.noteCount, files.size(), failed));
        else
            self->showDataMessage(currentTexts().exportedNotes(archive.noteCount));
    });
}

} // namespace marlix
