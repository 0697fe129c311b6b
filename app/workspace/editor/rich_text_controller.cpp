#include "workspace/editor/rich_text_controller.h"

#include "workspace/editor/plain_text_document.h"

#include <QTextDocument>

#include <algorithm>

namespace marlix {

RichTextController::RichTextController(const QString &text, const TextRuns &storedRuns, QObject *parent)
    : QObject(parent), document_(makePlainTextDocument(text, 190))
{
    text_ = plainTextOf(*document_);
    setRuns(normalizeRuns(storedRuns, text_.size()));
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
    setRuns(realignRuns(runs_, text_, now));
    text_ = std::move(now);
    emit textChanged();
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
    replacePlainText(*document_, text);
}

void RichTextController::toggleBold(std::int64_t start, std::int64_t end)
{
    auto next = toggleRunFlag(runs_, start, end, RunFlag::bold);
    if (next == runs_)
        return;
    setRuns(std::move(next));
    emit runsChanged();
}

void RichTextController::toggleItalic(std::int64_t start, std::int64_t end)
{
    auto next = toggleRunFlag(runs_, start, end, RunFlag::italic);
    if (next == runs_)
        return;
    setRuns(std::move(next));
    emit runsChanged();
}

void RichTextController::cycleTextSize(std::int64_t start, std::int64_t end)
{
    auto next = marlix::cycleTextSize(runs_, start, end);
    if (next == runs_)
        return;
    setRuns(std::move(next));
    emit runsChanged();
}

} // namespace marlix
