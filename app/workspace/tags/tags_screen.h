#pragma once

// The tags page: every tag with its colour in the list's order, a tap to edit, a delete button
// per row and the "Add tag" button. Opened from the side pane and the home menu through
// pushTagsPage.

#include "core/note_record.h"

#include <QWidget>

#include <memory>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace marlix {

class AppPageRoute;
class Navigator;
class TagListModel;
class TagsController;

class TagsScreen : public QWidget {
    Q_OBJECT
public:
    explicit TagsScreen(std::shared_ptr<IdGenerator> ids = nullptr, QWidget *parent = nullptr);
    ~TagsScreen() override;

    TagsController *controller() const { return controller_; }
    QListView *list() const { return list_; }
    QPushButton *addButton() const { return add_; }
    QLabel *emptyText() const { return empty_; }
    // The delete button's area of a row, in the list viewport's coordinates.
    QRect deleteButtonRect(int row) const;
    // A row's card, in the list viewport's coordinates.
    QRect rowRect(int row) const;
    bool isLoading() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void placeAddButton();
    void activateRow(int row, bool deleting);

    TagsController *controller_;
    TagListModel *model_;
    QLabel *title_;
    QStackedWidget *body_;
    QWidget *loading_;
    QLabel *empty_;
    QListView *list_;
    QPushButton *add_;
};

AppPageRoute *makeTagsRoute(std::shared_ptr<IdGenerator> ids = nullptr);
// Pushes the tags page on `navigator` and gives it.
TagsScreen *pushTagsPage(Navigator *navigator, std::shared_ptr<IdGenerator> ids = nullptr);

} // namespace marlix
