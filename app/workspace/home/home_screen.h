#pragma once

// The home screen: on a wide window the side pane, the list column and the editor pane; on a
// narrow one the list column alone with the avatar and the new-note button. The list column is
// one widget in both layouts, so its scroll position and state survive crossing the threshold;
// an open pane editor stays alive (hidden) on a narrow window, so nothing typed is lost.

#include "workspace/home/home_controller.h"
#include "workspace/home/note_card_delegate.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;
class QVariantAnimation;

namespace marlix {

class NoteListModel;
class NoteListView;
class EmptyListMessage;
class NewNoteButton;
class SidePane;
class FocusGroup;

class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(HomeServices services = {}, QWidget *parent = nullptr);
    ~HomeScreen() override;

    HomeController *controller() const { return controller_; }
    bool isWide() const { return wide_; }
    // Whether the home's page is the top route (and no dialog covers it).
    bool isTopRoute() const;

    // An editor page over the home.
    void pushEditor(NoteEditorOptions options);

    // Parts shown to tests and to the screens that fill the slots.
    QWidget *listColumn() const { return listColumn_; }
    NoteListView *notesList() const { return list_; }
    QLineEdit *searchField() const { return search_; }
    QWidget *sidePane() const;
    QWidget *editorPane() const;
    QWidget *paneEditor() const { return paneEditor_; }
    QWidget *emptyEditorPane() const { return emptyPane_; }
    QWidget *newNoteButton() const;
    QWidget *avatarButton() const;
    QWidget *selectionBar() const { return selectionBar_; }
    QWidget *tagChips() const;
    QWidget *emptyListMessage() const;
    // The update banner's place between the search field and the tag chips.
    void setUpdateBanner(QWidget *banner);

    // The keyboard handler; true when it used the key.
    bool handleHomeKey(QKeyEvent *event, QObject *receiver);

    SidePane *sidePaneWidget() const { return sidePane_; }
    // The avatar menu of a narrow window; a chosen entry goes to runHomeMenuAction.
    void showHomeMenu();
    // Animate the notes list to its top or bottom; nothing while the list is not shown.
    void scrollNotesToTop();
    void scrollNotesToBottom();
    // Writes the pane editor's pending changes now; true when there were none to write or the
    // write went through.
    QCoro::Task<bool> savePaneEditor();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Tab and Shift+Tab go through tabStops(), wrapping round.
    bool focusNextPrevChild(bool next) override;

public:
    // The widgets Tab stops at, in reading order: the side pane, the header, the search field,
    // the update banner, the tag chips (one stop), the list, the new-note button and the editor
    // pane. Only what is shown and enabled.
    QList<QWidget *> tabStops() const;

private:
    void buildHeader();
    void buildSidePane();
    void buildEmptyPane();
    void applyLayout(bool wide);
    void refresh();
    void refreshTexts();
    void refreshHeader();
    void refreshChips();
    void refreshSidePane();
    void refreshPane();
    void refreshCardState();
    void scrollNotesTo(bool bottom);
    void placeNewNoteButton();
    void focusSearch();
    // F6 and Shift+F6: the focus to the next or previous region (side pane, search, list, editor).
    bool focusNextRegion(bool forward);
    void placeSearchIconRoom();

    HomeController *controller_;
    HomeServices services_;
    NoteCardState cardState_;
    bool wide_ = false;
    bool layoutKnown_ = false;

    QHBoxLayout *body_ = nullptr;
    SidePane *sidePane_ = nullptr;
    QWidget *dividerStart_ = nullptr;
    QWidget *dividerEnd_ = nullptr;
    QWidget *listColumn_ = nullptr;
    QStackedWidget *editorPane_ = nullptr;
    QWidget *emptyPane_ = nullptr;
    QPointer<QWidget> paneEditor_;
    int paneCounter_ = -1;

    // Header
    QStackedWidget *header_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *count_ = nullptr;
    QToolButton *avatar_ = nullptr;
    QWidget *selectionBar_ = nullptr;
    QToolButton *cancelSelection_ = nullptr;
    QLabel *selectedCount_ = nullptr;
    QToolButton *selectAll_ = nullptr;
    QToolButton *pinAction_ = nullptr;
    QToolButton *blurAction_ = nullptr;
    QToolButton *archiveAction_ = nullptr;
    QToolButton *trashAction_ = nullptr;

    QWidget *searchBox_ = nullptr;
    QLineEdit *search_ = nullptr;
    QVBoxLayout *bannerSlot_ = nullptr;
    QScrollArea *chipsArea_ = nullptr;
    QWidget *chipsRow_ = nullptr;
    FocusGroup *chipFocus_ = nullptr;

    QStackedWidget *listStack_ = nullptr;
    QWidget *progress_ = nullptr;
    NoteListModel *model_ = nullptr;
    NoteListView *list_ = nullptr;
    EmptyListMessage *emptyMessage_ = nullptr;

    QPointer<QVariantAnimation> scrollAnimation_;

    // Empty pane
    QLabel *emptyPaneText_ = nullptr;
    QPushButton *emptyPaneNewNote_ = nullptr;
    QLabel *emptyPaneHint_ = nullptr;

    NewNoteButton *fab_ = nullptr;
};

} // namespace marlix
