#pragma once

// The page a signed-out user meets: the logo, the name, the promise, and the two ways in.

#include "account/screens/form_names.h"

#include <QWidget>

class QPushButton;

namespace marlix {
class SecurityNote;
}

namespace marlix::account {

class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeScreen(QWidget *parent = nullptr);

    QPushButton *startButton() const { return start_; }
    QPushButton *signInButton() const { return signIn_; }
    // The line saying why the session ended, shown when the server ended it.
    ToneLabel *signedOutLine() const { return signedOutLine_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    ToneLabel *title_;
    ToneLabel *tagline_;
    QPushButton *start_;
    QPushButton *signIn_;
    SecurityNote *note_;
    ToneLabel *signedOutLine_;
};

} // namespace marlix::account
