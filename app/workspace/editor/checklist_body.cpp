#include "workspace/editor/checklist_body.h"

#include "workspace/editor/checklist.h"
#include "workspace/editor/editor_icons.h"
#include "workspace/editor/note_editor_controller.h"

#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace marlix {

void StrikeThroughField::setStruck(bool struck, const QColor &color)
{
    if (struck == struck_ && color == color_)
        return;
    struck_ = struck;
    color_ = color;
    viewport()->update();
}

std::vector<QLineF> StrikeThroughField::strikeLines() const
{
    std::vector<QLineF> lines;
    if (!struck_ || document()->isEmpty())
        return lines;
    const qreal width = viewport()->width();
    const bool rtl = textDirection() == Qt::RightToLeft;
    for (auto block = document()->begin(); block.isValid(); block = block.next()) {
        auto *layout = block.layout();
        if (!layout)
            continue;
        const QPointF origin = layout->position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            auto line = layout->lineAt(i);
            const qreal w = std::clamp<qreal>(line.naturalTextWidth(), 0, width);
            const qreal x = rtl ? width - w : 0;
            const qreal y = origin.y() + line.y() + line.height() / 2;
            lines.emplace_back(QPointF(x, y), QPointF(x + w, y));
        }
    }
    return lines;
}

void StrikeThroughField::paintEvent(QPaintEvent *event)
{
    DirectionalTextField::paintEvent(event);
    const auto lines = strikeLines();
    if (lines.empty())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_, 1.6, Qt::SolidLine, Qt::RoundCap));
    const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    painter.translate(0, -scroll);
    for (const auto &line : lines)
        painter.drawLine(line);
}

ChecklistRowWidget::ChecklistRowWidget(NoteEditorController *editor, ChecklistRow *row, QWidget *parent)
    : QWidget(parent), editor_(editor), row_(row), rowSerial_(row->serial)
{
    const auto palette = paletteOf(this);
    const auto &texts = currentTexts();
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, row->isHeader || row->label ? 14 : 0, 0, row->isHeader || row->label ? 2 : 0);
    line->setSpacing(0);
    const bool plain = !row->isHeader && !row->label;
    if (plain) {
        number_ = new QLabel(this);
        number_->setFont(appFont(12.5, QFont::DemiBold));
        number_->setStyleSheet(QStringLiteral("color:%1").arg(palette.muted.name()));
        line->addWidget(number_);
        line->addSpacing(6);
        check_ = new QCheckBox(this);
        check_->setAccessibleName(row->textValue());
        line->addWidget(check_);
        line->addSpacing(6);
        connect(check_, &QCheckBox::toggled, this, [this](bool on) {
            if (row_->checked != on)
                editor_->setChecklistRowChecked(row_, on);
        });
    } else {
        line->addSpacing(8);
    }
    if (row->label) {
        label_ = new QLabel(*row->label, this);
        auto font = appFont(13, QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
        label_->setFont(font);
        label_->setStyleSheet(QStringLiteral("color:%1").arg(palette.muted.name()));
        line->addWidget(label_);
        line->addSpacing(10);
    }
    field_ = new StrikeThroughField(row->text.get(), DirectionalTextField::Lines::wrapping, this);
    if (row->isHeader) {
        auto font = appFont(13, QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
        field_->setFont(font);
    } else {
        field_->setFont(appFont(15));
        field_->setHint(texts.newItem());
    }
    field_->setAccessibleName(row->label ? *row->label : texts.newItem());
    line->addWidget(field_, 1);
    // Enter adds a row; the body moves the focus to it (see ChecklistBody::startNewRow).
    connect(field_, &DirectionalTextField::submitted, this, &ChecklistRowWidget::submitted);
    if (!row->label) {
        remove_ = new QToolButton(this);
        remove_->setAutoRaise(true);
        remove_->setIcon(editorIcon(EditorIcon::close, palette.muted, 18));
        remove_->setToolTip(texts.removeItem());
        remove_->setAccessibleName(texts.removeItem());
        line->addWidget(remove_);
        // Queued: the row and this widget go away in the rebuild that follows.
        connect(
            remove_, &QToolButton::clicked, editor_,
            [editor = editor_, serial = rowSerial_] {
                for (const auto &row : editor->rows()) {
                    if (row->serial == serial) {
                        editor->removeChecklistRow(row.get());
                        return;
                    }
                }
            },
            Qt::QueuedConnection);
    }
}

void ChecklistRowWidget::refresh(std::optional<int> number, bool readOnly)
{
    const auto palette = paletteOf(this);
    if (number_)
        number_->setText(number ? QString::number(*number) + u'.' : QString());
    if (check_) {
        QSignalBlocker block(check_);
        check_->setChecked(row_->checked);
        check_->setEnabled(!readOnly);
    }
    field_->setReadOnly(readOnly);
    QPalette text = field_->palette();
    text.setColor(QPalette::Text, row_->isHeader || row_->checked ? palette.muted : palette.ink);
    text.setColor(QPalette::PlaceholderText, palette.muted);
    text.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(text);
    field_->setStruck(row_->checked && !row_->isHeader, palette.muted);
    if (remove_) {
        remove_->setVisible(!readOnly);
        remove_->setIcon(editorIcon(EditorIcon::close, palette.muted, 18));
    }
    const auto muted = QStringLiteral("color:%1").arg(palette.muted.name());
    if (number_)
        number_->setStyleSheet(muted);
    if (label_)
        label_->setStyleSheet(muted);
}

ChecklistBody::ChecklistBody(NoteEditorController *editor, QWidget *parent) : QWidget(parent), editor_(editor)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 18, 0);
    column->setSpacing(2);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(2);
    column->addLayout(rowsLayout_);
    add_ = new QPushButton(currentTexts().addItem(), content);
    add_->setFlat(true);
    add_->setIcon(editorIcon(EditorIcon::add, paletteOf(this).ink, 18));
    add_->setCursor(Qt::PointingHandCursor);
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(add_);
    addRow->addStretch(1);
    column->addLayout(addRow);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    connect(add_, &QPushButton::clicked, this, &ChecklistBody::startNewRow);
    refresh();
}

void ChecklistBody::startNewRow()
{
    if (editor_->readOnly())
        return;
    // Adding refreshes the body at once, so the new row's widget exists when this returns.
    const std::uint64_t serial = editor_->addChecklistRow()->serial;
    for (auto *widget : rowWidgets_) {
        if (widget->rowSerial() == serial) {
            // The layout shows a new line only at the next turn of the event loop.
            widget->show();
            widget->field()->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void ChecklistBody::refresh()
{
    std::vector<std::uint64_t> serials;
    for (const auto &row : editor_->rows())
        serials.push_back(row->serial);
    if (serials != shownRows_) {
        // Keep the widgets of rows that stay, so focus and the caret survive an added row.
        std::vector<ChecklistRowWidget *> kept;
        for (auto *widget : rowWidgets_) {
            if (std::find(serials.begin(), serials.end(), widget->rowSerial()) == serials.end()) {
                widget->hide();
                widget->deleteLater();
            } else {
                kept.push_back(widget);
            }
        }
        rowWidgets_.clear();
        for (const auto &owned : editor_->rows()) {
            ChecklistRow *row = owned.get();
            auto found = std::find_if(kept.begin(), kept.end(), [row](auto *w) { return w->rowSerial() == row->serial; });
            auto *widget = found != kept.end() ? *found : nullptr;
            if (!widget) {
                widget = new ChecklistRowWidget(editor_, row);
                connect(widget, &ChecklistRowWidget::submitted, this, &ChecklistBody::startNewRow);
            }
            rowsLayout_->removeWidget(widget);
            rowsLayout_->addWidget(widget);
            rowWidgets_.push_back(widget);
        }
        shownRows_ = serials;
        // Tab goes down the rows as they stand on screen, then to the add button; a row made
        // later would otherwise come after the button.
        QWidget *previous = nullptr;
        auto chain = [&previous](QWidget *next) {
            if (!next)
                return;
            if (previous)
                QWidget::setTabOrder(previous, next);
            previous = next;
        };
        for (auto *widget : rowWidgets_) {
            chain(widget->checkBox());
            chain(widget->field());
            chain(widget->removeButton());
        }
        chain(add_);
    }
    const auto numbers = checklistNumbers(editor_->rowItems());
    const bool readOnly = editor_->readOnly();
    for (auto *widget : rowWidgets_) {
        auto number = numbers.constFind(widget->row()->id);
        widget->refresh(number != numbers.constEnd() ? std::optional<int>(*number) : std::nullopt, readOnly);
    }
    add_->setVisible(!readOnly);
    // Colours of the theme the body sits in now (it may have been made outside it).
    add_->setIcon(editorIcon(EditorIcon::add, paletteOf(this).ink, 18));
}

} // namespace marlix
