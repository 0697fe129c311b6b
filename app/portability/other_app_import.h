#pragma once

// The import from other apps: the picked file read on a worker, missing tags made, notes that an
// earlier import made of attachment files moved to Trash, then each note stored, completed or
// refreshed, and a summary. Safe to repeat: every note has a stable id and nothing stored is
// ever overwritten unless it is still exactly as the import left it.

#include "portability/import_formats.h"
#include "portability/import_run.h"

namespace marlix {

struct OtherAppImportCounts {
    OtherApp source = OtherApp::markdown;
    int notesRead = 0;
    int added = 0;
    int alreadyHere = 0;
    int refreshed = 0;
    int staleTrashed = 0;
    int leftOut = 0;
    int uploaded = 0;
    int failedUploads = 0;
    int failedNotes = 0;
    QString firstError;
};

QStringList otherAppSummaryLines(const AppTexts &texts, const OtherAppImportCounts &counts);

// parseImportFile on a worker; its errors pass unchanged.
QCoro::Task<ImportResult> parseImportFileOnWorker(QByteArray bytes, QString name);

// The whole run. Messages and the summary go to the view (nothing once it is gone); errors
// outside the per-note work pass to the caller (the page's generic message). The counts when the
// notes were worked through; none when the file could not be read.
QCoro::Task<std::optional<OtherAppImportCounts>> runOtherAppImport(QString name, QByteArray bytes, const AppTexts *texts,
                                                                   ImportServices services,
                                                                   std::shared_ptr<ImportView> view);

// The record an imported note becomes.
NoteRecord importedNoteRecord(const ImportedNote &note, const QStringList &tagIds);

} // namespace marlix
