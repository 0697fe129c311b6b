#pragma once

// The recovery key, shown once: the only way on is "Continue" after the user ticked that the key
// is saved; a back request is refused. Every copy of the key, also Ctrl+C and the context menu of
// the selected text, goes through the sensitive clipboard. The key lives only in this page.

#include "account/screens/form_names.h"
#include "shell/app_page_route.h"

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

class QPushButton;

namespace marlix::account {

class RecoveryKeyScreen;

// The page's route: a back request is always declined.
class RecoveryKeyRoute : public AppPageRoute {
    Q_OBJECT
public:
    explicit RecoveryKeyRoute(RecoveryKeyScreen *screen);
};

// The key as selectable text whose copy actions go through the sensitive clipboard.
class SecretTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit SecretTextLabel(QWidget *parent = nullptr);

signals:
    // The user asked to copy (the selected part, or all of it).
    void copyRequested(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString copyText() const;
};

class RecoveryKeyController : public QObject {
    Q_OBJECT
public:
    explicit RecoveryKeyController(RecoveryKeyScreen *screen);

    bool isSaved() const { return saved_; }
    void setSaved(bool saved);

    void copyRecoveryKey(const QString &text);
    void leaveRecoveryKeyScreen();

signals:
    void changed();

private:
    RecoveryKeyScreen *screen_;
    bool saved_ = false;
};

class RecoveryKeyScreen : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryKeyScreen(QString recoveryKey, QWidget *parent = nullptr);
    ~RecoveryKeyScreen() override;

    RecoveryKeyController *controller() const { return controller_; }
    SecretTextLabel *keyLabel() const { return key_; }
    QPushButton *copyButton() const { return copy_; }
    QCheckBox *savedBox() const { return saved_; }
    QPushButton *continueButton() const { return continue_; }
    const QString &recoveryKey() const { return recoveryKey_; }

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void retranslate();
    void updateCopyIcon();
    void layoutKey();

    QString recoveryKey_;
    RecoveryKeyController *controller_;
    ToneLabel *title_;
    ToneLabel *explanation_;
    SecretTextLabel *key_;
    QPushButton *copy_;
    QCheckBox *saved_;
    QPushButton *continue_;
};

} // namespace marlix::account
