#pragma once

// A note body being edited: its plain text in a QTextDocument and the runs that style it. Every
// change of the text (typing, paste, undo, redo, a programmatic set) realigns the runs at once,
// before anything else hears of the change, so a highlighter drawing the runs never sees stale
// ones. The undo history is the document's and holds text only.

#include "workspace/editor/text_runs.h"

#include <QObject>
#include <QString>

#include <memory>

class QTextDocument;

namespace marlix {

class RichTextController : public QObject {
    Q_OBJECT
public:
    // The runs are normalised to the text's length.
    RichTextController(const QString &text, const TextRuns &storedRuns, QObject *parent = nullptr);
    ~RichTextController() override;

    QTextDocument *document() const { return document_.get(); }
    QString text() const { return text_; }
    const TextRuns &runs() const { return runs_; }
    // Start offsets of the runs, one more than runs (the last is the total).
    const std::vector<std::int64_t> &runStarts() const { return starts_; }

    // Replaces the whole text (one undoable step); its runs follow realignRuns.
    void setRichTextValue(const QString &text);

    // Commands over the selection start..end; an empty selection changes nothing.
    void toggleBold(std::int64_t start, std::int64_t end);
    void toggleItalic(std::int64_t start, std::int64_t end);
    void cycleTextSize(std::int64_t start, std::int64_t end);

    int wordCount() const { return countWords(text_); }

signals:
    // The text changed (runs already realigned).
    void textChanged();
    // The runs changed without a text change: the styling must be drawn again.
    void runsChanged();

private:
    void onContentsChange(int from, int removed, int added);
    void setRuns(TextRuns runs);

    std::unique_ptr<QTextDocument> document_;
    QString text_;
    TextRuns runs_;
    std::vector<std::int64_t> starts_;
};

} // namespace marlix
