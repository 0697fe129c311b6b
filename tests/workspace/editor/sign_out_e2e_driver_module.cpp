// The driver of the plaintext-after-sign-out process test (tests/support/e2e_driver.h). Signs up,
// types a title and a body into a new note in the wide window's pane, waits for the autosave,
// signs out from the side pane and, once the welcome page stands, reports "signed out <pid>". It
// then waits for the file MARLIX_E2E_SEARCHED (the test has read this process's memory) and
// closes. The two texts come hex-encoded in MARLIX_E2E_TITLE_HEX and MARLIX_E2E_BODY_HEX, and the
// driver zeroes its own copies once typed: only the app's copies are left to be found.
#include "support/e2e_driver.h"

#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

namespace {

using namespace marlix::test::e2e;

QWidget *mainWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isWindow() && window->isVisible())
            return window;
    return nullptr;
}

QString textFromHex(const char *variable)
{
    QByteArray bytes = QByteArray::fromHex(qgetenv(variable));
    QString text = QString::fromLatin1(bytes);
    std::fill(bytes.begin(), bytes.end(), '\0');
    return text;
}

void zero(QString &text)
{
    std::fill(text.begin(), text.end(), QChar(u'\0'));
}

class Driver : public QObject {
public:
    Driver() : searched_(QString::fromLocal8Bit(qgetenv("MARLIX_E2E_SEARCHED")))
    {
        clock_.start();
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { tick(); });
        timer->start(100);
    }

private:
    void next(int stage)
    {
        stage_ = stage;
        since_.start();
    }

    void tick()
    {
        // The memory search takes its own time; every step before it has its minute and a half.
        if (clock_.elapsed() > (stage_ < 6 ? 90000 : 400000)) {
            report("timeout at stage " + QByteArray::number(stage_));
            QApplication::exit(3);
            return;
        }
        switch (stage_) {
        case 0:
            if (!toHome_.step())
                return;
            if (auto *window = mainWindow())
                window->resize(1100, 780);
            next(1);
            return;
        case 1: {
            auto *home = shown<QWidget>("homeScreen");
            if (!home || !shown<QWidget>("editorPane"))
                return;
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : home->window(), Qt::Key_N,
                            Qt::ControlModifier);
            next(2);
            return;
        }
        case 2: {
            auto *title = shown<QTextEdit>("note-title");
            auto *body = shown<QTextEdit>("note-body");
            if (!title || !body)
                return;
            QString titleText = textFromHex("MARLIX_E2E_TITLE_HEX");
            QString bodyText = textFromHex("MARLIX_E2E_BODY_HEX");
            type(title, titleText);
            type(body, bodyText);
            const bool typed = title->toPlainText() == titleText && body->toPlainText() == bodyText;
            zero(titleText);
            zero(bodyText);
            report(typed ? "typed" : "not typed");
            next(3);
            return;
        }
        case 3:
            // Past the pane's autosave.
            if (since_.elapsed() < 3000)
                return;
            if (auto *signOut = shown<QAbstractButton>("sideSignOut")) {
                click(signOut);
                report("sign-out clicked");
                next(4);
            }
            return;
        case 4:
            if (shown<QAbstractButton>("startForFree"))
                next(5);
            return;
        case 5:
            // What the sign-out let go is freed by now.
            if (since_.elapsed() < 2000)
                return;
            report("signed out " + QByteArray::number(::getpid()));
            next(6);
            return;
        case 6:
            if (!QFile::exists(searched_))
                return;
            report("searched");
            next(7);
            closeWindows();
            return;
        default:
            return;
        }
    }

    QString searched_;
    ToHome toHome_;
    QElapsedTimer clock_;
    QElapsedTimer since_;
    int stage_ = 0;
};

} // namespace

MARLIX_APP_ENTRY(marlix::engine::Engine *engine, const marlix::engine::AppEntryArguments *arguments)
{
    return marlix::test::e2e::startModuleAndDriver<Driver>(engine, arguments);
}
