#pragma once

// The template gallery (a grid of cards) and the preview of one template, whose "Use now"
// replaces the preview with a note editor started from it.

#include "workspace/templates/note_templates.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace marlix {

class AppTexts;

// Tiles at most 300 px wide, 12 px apart, width to height 1.35.
inline constexpr int kTemplateTileMaxWidth = 300;
inline constexpr int kTemplateTileGap = 12;
inline constexpr double kTemplateTileAspect = 1.35;
int templateGalleryColumns(int width);

class TemplateCard final : public QAbstractButton {
    Q_OBJECT
public:
    TemplateCard(NoteTemplate note, std::function<void()> onTap, QWidget *parent = nullptr);
    const NoteTemplate &noteTemplate() const { return template_; }
    // The card inside the widget, which keeps room round it for the focus ring.
    QRect cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NoteTemplate template_;
};

class TemplateGalleryScreen final : public QWidget {
    Q_OBJECT
public:
    explicit TemplateGalleryScreen(QWidget *parent = nullptr);
    const QList<TemplateCard *> &cards() const { return cards_; }
    int columns() const { return columns_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutCards();

    QScrollArea *scroll_;
    QWidget *grid_;
    QList<TemplateCard *> cards_;
    int columns_ = 1;
};

// One checklist line of the preview: numbered plain line, header, or label with a rule.
class TemplatePreviewLine final : public QWidget {
    Q_OBJECT
public:
    TemplatePreviewLine(TemplateItem item, std::optional<int> number, QColor colour, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TemplateItem item_;
    std::optional<int> number_;
    QColor colour_;
};

class TemplatePreviewScreen final : public QWidget {
    Q_OBJECT
public:
    explicit TemplatePreviewScreen(NoteTemplate note, QWidget *parent = nullptr);
    const NoteTemplate &noteTemplate() const { return template_; }

    // "Use now": this preview's route is replaced by an editor with the template.
    void useTemplate();

private:
    NoteTemplate template_;
};

// Pushes the gallery on the navigator of `context` (the home's long press, the side pane's and the
// avatar menu's "Add template").
void openTemplateGallery(QWidget *context);

// The template's colour for icons on this widget's theme.
QColor templateIconColour(const NoteTemplate &note, const QWidget *widget);

} // namespace marlix
