#pragma once

// The tag dialog: a name and one of eight colours, for a new tag or an existing one. Used by the
// tags page and by the note editor's tag picker.

#include "core/note_record.h"
#include "shell/overlay_route.h"

#include <QRadioButton>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

namespace marlix {

// One colour of the dialog: a 32 px circle, ringed in ink while chosen. A radio button named
// by its colour; the eight are one group (one Tab stop, arrows move the choice).
class TagSwatch : public QRadioButton {
    Q_OBJECT
public:
    explicit TagSwatch(std::uint32_t color, QWidget *parent = nullptr);
    std::uint32_t color() const { return color_; }
    // The circle with room around it for the focus ring.
    QSize sizeHint() const override { return {40, 40}; }
    QSize minimumSizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    std::uint32_t color_;
};

// The dialog (buildTagDialog) with its working state: the name, the chosen colour, the error.
class TagDialogPanel : public DialogPanel {
    Q_OBJECT
public:
    TagDialogPanel(const QString &title, const std::optional<TagRecord> &tag,
                   std::shared_ptr<std::optional<TagRecord>> result, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return name_; }
    const std::vector<TagSwatch *> &swatches() const { return swatches_; }
    std::uint32_t chosenColor() const { return color_; }
    void chooseColor(std::uint32_t color);
    // Empty while no error is shown.
    QString errorText() const;

    // The save step (saveTagDialog): an empty trimmed name shows the error and keeps the dialog;
    // otherwise the dialog closes with its record.
    void saveTagDialog();

private:
    QString tagId_;
    QLineEdit *name_;
    std::vector<TagSwatch *> swatches_;
    QLabel *error_;
    std::uint32_t color_;
    std::shared_ptr<std::optional<TagRecord>> result_;
};

// None when cancelled; else the given tag's id ("" for a new tag), the trimmed name and the
// chosen colour. The caller gives a new tag its id.
QCoro::Task<std::optional<TagRecord>> showTagDialog(QWidget *context, QString title,
                                                    std::optional<TagRecord> tag = std::nullopt);

} // namespace marlix
