#include "workspace/editor/rich_text_controller.h"

#include "workspace/editor/plain_text_document.h"
#include "workspace/editor/rich_text_body.h"

#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace marlix {

namespace {

constexpr std::size_t kMaxUndoSteps = 1000;

std::int64_t steadyMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

// One key's worth of text: a unit, or a surrogate pair.
bool isOneKey(const QString &text)
{
    return text.size() == 1 || (text.size() == 2 && text[0].isHighSurrogate());
}

bool hasWord(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); });
}

// The document holds each "\r\n" of a stored body (sync, backups of other clients) as one line
// break: the runs move with the text instead of no longer fitting it.
TextRuns runsOverFolded(const TextRuns &storedRuns, const QString &stored, qsizetype foldedLength)
{
    return foldedLength == stored.size() ? normalizeRuns(storedRuns, foldedLength)
                                         : runsAfterLineBreakFolding(storedRuns, stored, foldedLength);
}

// What the body shows of a stored text and its runs.
struct ShownBody {
    QString text;
    TextRuns runs;
};

ShownBody shownBodyOf(const QString &text, const TextRuns &storedRuns)
{
    ShownBody shown;
    shown.text = plainTextOf(*makePlainTextDocument(text));
    shown.runs = runsOverFolded(storedRuns, text, shown.text.size());
    return shown;
}

} // namespace

RichTextController::RichTextController(const QString &text, const TextRuns &storedRuns, QObject *parent)
    : QObject(parent), document_(makePlainTextDocument(text, kBodyLineHeight * kBodyFontPx)), nowMs_(steadyMs)
{
    // The history below replaces the document's, which would keep text only and merge every
    // keystroke since the note opened into one step.
    document_->setUndoRedoEnabled(false);
    text_ = plainTextOf(*document_);
    setRuns(runsOverFolded(storedRuns, text, text_.size()));
    // Connected before any highlighter or field attaches, so the runs are current when they run.
    connect(document_.get(), &QTextDocument::contentsChange, this, [this](int from, int removed, int added) { onContentsChange(from, removed, added); });
}

RichTextController::~RichTextController() = default;

void RichTextController::onContentsChange(int from, int removed, int added)
{
    // Highlighting reports its block as changed without an edit: same length, same characters.
    if (removed == added && document_->characterCount() - 1 == text_.size()) {
        bool same = true;
        const int end = std::min<int>(from + added, int(text_.size()));
        for (int i = std::max(from, 0); i < end && same; ++i) {
            QChar c = document_->characterAt(i);
            if (c == QChar::ParagraphSeparator)
                c = u'\n';
            same = c == text_[i];
        }
        if (same)
            return;
    }
    auto now = plainTextOf(*document_);
    if (now == text_)
        return; // a format change only
    if (applyingRuns_) {
        text_ = std::move(now);
        setRuns(normalizeRuns(*applyingRuns_, text_.size()));
        emit textChanged();
        return;
    }
    const auto stretch = changedStretch(text_, now);
    const qsizetype at = stretch.prefix;
    QString removedText = text_.mid(at, text_.size() - stretch.prefix - stretch.suffix);
    QString insertedText = now.mid(at, now.size() - stretch.prefix - stretch.suffix);
    TextRuns next = realignRunsOver(runs_, text_.size(), now.size(), stretch);
    TextRuns before = std::move(runs_);
    setRuns(std::move(next));
    text_ = std::move(now);
    record(at, std::move(removedText), std::move(insertedText), std::move(before), std::exchange(nextEditOwnStep_, false));
    emit textChanged();
}

void RichTextController::setHistoryClock(std::function<std::int64_t()> nowMs)
{
    nowMs_ = nowMs ? std::move(nowMs) : std::function<std::int64_t()>(steadyMs);
}

void RichTextController::record(qsizetype at, QString removed, QString inserted, TextRuns before, bool ownStep)
{
    const bool couldUndo = canUndo();
    const bool couldRedo = canRedo();
    redoSteps_.clear();
    const auto now = nowMs_();
    if (!ownStep && !undoSteps_.empty()) {
        Step &top = undoSteps_.back();
        const bool open = !top.closed && top.at >= 0 && now - top.lastEditMs < kTypingPause.count();
        bool merged = false;
        if (open && removed.isEmpty() && isOneKey(inserted) && !top.inserted.isEmpty() &&
            at == top.at + top.inserted.size()) {
            // A word typed after spaces starts a step, once this one holds a word of its own.
            const bool newWord = !inserted[0].isSpace() && top.inserted.back().isSpace() && hasWord(top.inserted);
            if (!newWord) {
                top.inserted += inserted;
                merged = true;
            }
        } else if (open && inserted.isEmpty() && isOneKey(removed) && top.inserted.isEmpty() && !top.removed.isEmpty()) {
            if (at + removed.size() == top.at) { // Backspace
                top.at = at;
                top.removed = removed + top.removed;
                merged = true;
            } else if (at == top.at) { // Delete
                top.removed += removed;
                merged = true;
            }
        }
        if (merged) {
            top.lastEditMs = now;
            announceHistory(couldUndo, couldRedo);
            return;
        }
    }
    // A paste or a replaced selection takes no typing after it.
    const bool oneKey = (removed.isEmpty() && isOneKey(inserted)) || (inserted.isEmpty() && isOneKey(removed));
    undoSteps_.push_back(Step{at, std::move(removed), std::move(inserted), std::move(before), {}, now, ownStep || !oneKey});
    if (undoSteps_.size() > kMaxUndoSteps)
        undoSteps_.erase(undoSteps_.begin());
    announceHistory(couldUndo, couldRedo);
}

void RichTextController::recordFormat(const TextRuns &before)
{
    const bool couldUndo = canUndo();
    const bool couldRedo = canRedo();
    redoSteps_.clear();
    undoSteps_.push_back(Step{-1, {}, {}, before, runs_, nowMs_(), true});
    if (undoSteps_.size() > kMaxUndoSteps)
        undoSteps_.erase(undoSteps_.begin());
    announceHistory(couldUndo, couldRedo);
}

void RichTextController::announceHistory(bool couldUndo, bool couldRedo)
{
    if (couldUndo != canUndo())
        emit undoAvailable(canUndo());
    if (couldRedo != canRedo())
        emit redoAvailable(canRedo());
}

void RichTextController::apply(const Step &step, bool forward)
{
    const TextRuns &target = forward ? step.runsAfter : step.runsBefore;
    if (step.at < 0) {
        setRuns(normalizeRuns(target, text_.size()));
        emit runsChanged();
        return;
    }
    const QString &from = forward ? step.removed : step.inserted;
    const QString &to = forward ? step.inserted : step.removed;
    applyingRuns_ = &target;
    QTextCursor cursor(document_.get());
    cursor.beginEditBlock();
    cursor.setPosition(int(step.at));
    cursor.setPosition(int(step.at + from.size()), QTextCursor::KeepAnchor);
    cursor.insertText(to);
    cursor.endEditBlock();
    applyingRuns_ = nullptr;
    if (runs_ != target && runsLength(target) == text_.size())
        setRuns(target);
    emit runsChanged();
    emit historyApplied(int(step.at + to.size()));
}

void RichTextController::undo()
{
    if (undoSteps_.empty())
        return;
    const bool couldUndo = canUndo();
    const bool couldRedo = canRedo();
    Step step = std::move(undoSteps_.back());
    undoSteps_.pop_back();
    // The newest step is the last change: the runs now are the ones it left (kept here, not on
    // every keystroke).
    step.runsAfter = runs_;
    // Every change of the text is recorded, so the step's text is there; anything else means the
    // history is out of step with the text, and it goes rather than damage the text.
    if (step.at >= 0 && text_.mid(step.at, step.inserted.size()) != step.inserted) {
        undoSteps_.clear();
        redoSteps_.clear();
        announceHistory(couldUndo, couldRedo);
        return;
    }
    apply(step, false);
    step.closed = true;
    redoSteps_.push_back(std::move(step));
    announceHistory(couldUndo, couldRedo);
}

void RichTextController::redo()
{
    if (redoSteps_.empty())
        return;
    const bool couldUndo = canUndo();
    const bool couldRedo = canRedo();
    Step step = std::move(redoSteps_.back());
    redoSteps_.pop_back();
    if (step.at >= 0 && text_.mid(step.at, step.removed.size()) != step.removed) {
        undoSteps_.clear();
        redoSteps_.clear();
        announceHistory(couldUndo, couldRedo);
        return;
    }
    apply(step, true);
    undoSteps_.push_back(std::move(step));
    announceHistory(couldUndo, couldRedo);
}

void RichTextController::setRuns(TextRuns runs)
{
    runs_ = std::move(runs);
    starts_.clear();
    starts_.reserve(runs_.size() + 1);
    std::int64_t start = 0;
    for (const auto &run : runs_) {
        starts_.push_back(start);
        start += run.length;
    }
    starts_.push_back(start);
}

void RichTextController::setRichTextValue(const QString &text)
{
    if (text == text_)
        return;
    nextEditOwnStep_ = true;
    replacePlainText(*document_, text);
    nextEditOwnStep_ = false;
}

void RichTextController::adoptStoredValue(const QString &text, const TextRuns &storedRuns)
{
    auto shown = shownBodyOf(text, storedRuns);
    const bool couldUndo = canUndo();
    const bool couldRedo = canRedo();
    bool changed = false;
    if (shown.text != text_) {
        changed = true;
        const auto stretch = changedStretch(text_, shown.text);
        applyingRuns_ = &shown.runs;
        QTextCursor cursor(document_.get());
        cursor.beginEditBlock();
        cursor.setPosition(int(stretch.prefix));
        cursor.setPosition(int(text_.size() - stretch.suffix), QTextCursor::KeepAnchor);
        cursor.insertText(shown.text.mid(stretch.prefix, shown.text.size() - stretch.prefix - stretch.suffix));
        cursor.endEditBlock();
        applyingRuns_ = nullptr;
    }
    if (runs_ != shown.runs && runsLength(shown.runs) == text_.size()) {
        setRuns(std::move(shown.runs));
        changed = true;
    }
    if (!changed)
        return;
    undoSteps_.clear();
    redoSteps_.clear();
    announceHistory(couldUndo, couldRedo);
    emit runsChanged();
}

void RichTextController::toggleBold(std::int64_t start, std::int64_t end)
{
    auto next = toggleRunFlag(runs_, start, end, RunFlag::bold);
    if (next == runs_)
        return;
    TextRuns before = runs_;
    setRuns(std::move(next));
    recordFormat(before);
    emit runsChanged();
}

void RichTextController::toggleItalic(std::int64_t start, std::int64_t end)
{
    auto next = toggleRunFlag(runs_, start, end, RunFlag::italic);
    if (next == runs_)
        return;
    TextRuns before = runs_;
    setRuns(std::move(next));
    recordFormat(before);
    emit runsChanged();
}

void RichTextController::cycleTextSize(std::int64_t start, std::int64_t end)
{
    auto next = marlix::cycleTextSize(runs_, start, end);
    if (next == runs_)
        return;
    TextRuns before = runs_;
    setRuns(std::move(next));
    recordFormat(before);
    emit runsChanged();
}

} // namespace marlix
