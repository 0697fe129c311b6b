#pragma once

// The dialogs of the imports: the summary (with the Day One failure list and its "Copy list"),
// and the question about Day One notes that differ from the export.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class QWidget;

namespace marlix {

// Lines separated by an empty line; failure lines under their bold heading as selectable small
// text, with "Copy list". The content scrolls when long; one filled button closes it.
QCoro::Task<> showImportSummary(QWidget *context, QString title, QStringList lines, QStringList failures);

// Puts the failure lines, one a line, on the clipboard.
void copyFailureList(const QStringList &failures);

// True for "Restore from Day One", false for "Keep them" or a dismissal.
QCoro::Task<bool> askRestoreDifferingNotes(QWidget *context, int count);

} // namespace marlix
