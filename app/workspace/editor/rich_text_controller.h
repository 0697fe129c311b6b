#pragma once

// A note body being edited: its plain text in a QTextDocument and the runs that style it. Every
// change of the text (typing, paste, a programmatic set) realigns the runs at once, before
// anything else hears of the change, so a highlighter drawing the runs never sees stale ones.
// The undo history is this controller's, not the document's: each step holds its text change and
// the runs before and after it, so undo and redo bring formatting back with the text. Typing is
// one step per word (a word keeps the spaces typed after it) or per pause; a paste, a deletion
// run, a programmatic set and a format change are steps of their own. It starts empty when the
// note opens, so it never goes back past that.

#include "workspace/editor/text_runs.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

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

    // Shows a version of the body stored elsewhere (a pull, another editor): only the stretch that
    // differs is edited, so a caret outside it stays where it was; the runs become the stored ones.
    // When anything changed, the history starts afresh: undo never takes back a version that came
    // from elsewhere, as it never goes back past the opening. No step is recorded.
    void adoptStoredValue(const QString &text, const TextRuns &storedRuns);

    // Commands over the selection start..end; an empty selection changes nothing.
    void toggleBold(std::int64_t start, std::int64_t end);
    void toggleItalic(std::int64_t start, std::int64_t end);
    void cycleTextSize(std::int64_t start, std::int64_t end);

    int wordCount() const { return countWords(text_); }

    bool canUndo() const { return !undoSteps_.empty(); }
    bool canRedo() const { return !redoSteps_.empty(); }
    void undo();
    void redo();
    // Typing after this long a pause starts a new undo step.
    static constexpr std::chrono::milliseconds kTypingPause{1000};
    // Milliseconds on a steady clock; tests put their own.
    void setHistoryClock(std::function<std::int64_t()> nowMs);

signals:
    // The text changed (runs already realigned).
    void textChanged();
    // The runs changed without a text change: the styling must be drawn again.
    void runsChanged();
    void undoAvailable(bool available);
    void redoAvailable(bool available);
    // An undo or redo changed the text ending at `position`: the caret goes there.
    void historyApplied(int position);

private:
    struct Step {
        qsizetype at = -1; // -1: a format change only
        QString removed;
        QString inserted;
        TextRuns runsBefore;
        TextRuns runsAfter; // filled in when the step is undone
        std::int64_t lastEditMs = 0;
        bool closed = false; // takes no later edit
    };

    void onContentsChange(int from, int removed, int added);
    void setRuns(TextRuns runs);
    void record(qsizetype at, QString removed, QString inserted, TextRuns before, bool ownStep);
    void recordFormat(const TextRuns &before);
    void apply(const Step &step, bool forward);
    void announceHistory(bool couldUndo, bool couldRedo);

    std::unique_ptr<QTextDocument> document_;
    QString text_;
    TextRuns runs_;
    std::vector<std::int64_t> starts_;
    std::vector<Step> undoSteps_;
    std::vector<Step> redoSteps_;
    // Set while a step is applied: the runs the text takes then.
    const TextRuns *applyingRuns_ = nullptr;
    bool nextEditOwnStep_ = false;
    std::function<std::int64_t()> nowMs_;
};

} // namespace marlix
