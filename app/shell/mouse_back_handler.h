#pragma once

// Wraps the app's content: fills it with the theme's background and turns a press of the
// mouse's back button anywhere inside into a back request. The press still reaches the content.

#include <QWidget>

namespace marlix {

class MouseBackHandler : public QWidget {
    Q_OBJECT
public:
    explicit MouseBackHandler(QWidget *parent = nullptr);
    ~MouseBackHandler() override;

    // Takes ownership of `content`, which fills the handler.
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *content_ = nullptr;
};

} // namespace marlix
