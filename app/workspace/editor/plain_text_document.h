#pragma once

// The editor's text fields hold plain text in a QTextDocument. Reading it back goes through
// plainTextOf, which keeps the text exactly as typed (toPlainText would turn no-break spaces
// into spaces).

#include <QString>

#include <memory>

class QTextDocument;

namespace marlix {

// `lineHeightPercent` (100 = single) is set on the first block before the undo history starts;
// blocks made later take it from the block they split from.
std::unique_ptr<QTextDocument> makePlainTextDocument(const QString &text, int lineHeightPercent = 0);

// The document's text, paragraph breaks as "\n", one unit per document position.
QString plainTextOf(const QTextDocument &document);

// Replaces the whole text as one undoable edit.
void replacePlainText(QTextDocument &document, const QString &text);

} // namespace marlix
