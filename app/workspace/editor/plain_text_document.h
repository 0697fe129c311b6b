#pragma once

// The editor's text fields hold plain text in a QTextDocument. Reading it back goes through
// plainTextOf, which keeps the text exactly as typed (toPlainText would turn no-break spaces
// into spaces).

#include <QString>

#include <memory>

class QTextDocument;

namespace marlix {

std::unique_ptr<QTextDocument> makePlainTextDocument(const QString &text);

// The document's text, paragraph breaks as "\n", one unit per document position.
QString plainTextOf(const QTextDocument &document);

// Replaces the whole text as one undoable edit.
void replacePlainText(QTextDocument &document, const QString &text);

} // namespace marlix
