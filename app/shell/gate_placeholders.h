#pragma once

// Stand-ins for the four screens the gate chooses between, until the subsystems that own them
// provide the real ones through RootGateScreens. Each shows what it stands for.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace marlix {

class SecurityNote;

class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeScreen(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QLabel *title_;
    QLabel *tagline_;
    QPushButton *start_;
    SecurityNote *note_;
};

class VaultUnlockScreen : public QWidget {
    Q_OBJECT
public:
    explicit VaultUnlockScreen(const QString &email, QWidget *parent = nullptr);
    QString email() const { return email_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QString email_;
    QLabel *prompt_;
};

class AppLockScreen : public QWidget {
    Q_OBJECT
public:
    explicit AppLockScreen(std::function<void()> signOut, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    std::function<void()> signOut_;
    QLabel *title_;
    QLabel *hint_;
    QPushButton *signOutButton_;
};

class HomeStandInScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeStandInScreen(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QLabel *title_;
};

} // namespace marlix
