#pragma once

// The behaviour of the backup and export page: one action at a time, its progress, and the
// backup, restore and export flows with their messages.

#include "core/files_service.h"
#include "core/notes_repository.h"
#include "core/tags_repository.h"
#include "portability/file_dialogs.h"
#include "portability/import_run.h"
#include "portability/zip_reader.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace marlix {

// Year-month-day of the date, with two-digit month and day: 2026-03-07.
QString fileDateStamp(QDate date);
// Of today's local date.
QString fileDateStamp();

struct BackupExportOptions {
    std::shared_ptr<FileDialogs> dialogs;           // none: the platform's
    std::shared_ptr<FilesService> files;            // the notes repository's; none: a default one
    std::shared_ptr<FilesService> downloads;        // for the export's downloads; none: a default one
    std::function<QDate()> today;                   // none: the local date
    std::shared_ptr<ImportUploader> uploads;        // the imports' uploads; none: through `files`
    std::shared_ptr<Sleeper> sleeper;               // the imports' waits between tries; none: timers
};

class BackupExportController : public QObject {
    Q_OBJECT
public:
    // `page` is where dialogs and messages appear; the controller is its child.
    BackupExportController(QWidget *page, BackupExportOptions options = {});
    ~BackupExportController() override;

    bool busy() const { return busy_; }
    // 0..1 of the running action, none for a bar without a known end.
    std::optional<double> progress() const { return progress_; }
    void setProgress(std::optional<double> progress);

    // Runs the action unless one is already running, on this page or any other: the never-overwrite
    // rule of restores and imports holds only while one of them runs at a time. Any failure that
    // escapes the action is told with the generic message.
    QCoro::Task<> runBusyAction(std::function<QCoro::Task<>()> action);
    // A 4-second snack bar; nothing once the page is gone.
    void showDataMessage(const QString &text);

    QCoro::Task<> createEncryptedBackup();
    QCoro::Task<> restoreBackup();
    QCoro::Task<> importFromDayOne();
    QCoro::Task<> importFromOtherApps();
    // The Day One import of a picked ZIP; also what a restore of a ZIP file runs.
    QCoro::Task<> runDayOneImport(QByteArray bytes);
    QCoro::Task<> exportWithMedia();
    QCoro::Task<> exportTextOnly();

    // Whether any page runs an action now.
    static bool anyActionRunning();

    struct Services;

signals:
    void stateChanged();

private:
    QCoro::Task<> runExport(bool withMedia);
    std::shared_ptr<ImportView> importView();

    QPointer<QWidget> page_;
    std::shared_ptr<Services> services_;
    bool busy_ = false;
    std::optional<double> progress_;
};

// The confirmation before an unencrypted export: true only for "Export".
QCoro::Task<bool> confirmExport(QWidget *context, QString message);

} // namespace marlix
