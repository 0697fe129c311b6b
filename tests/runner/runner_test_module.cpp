// A stand-in application module for the runner's tests. In-process it reports its start on
// "test/started"; in a child process it writes what it sees of the window to the file named by
// MARLIX_TEST_REPORT, one line an event. Other MARLIX_TEST_* variables make it act like the app:
//   MARLIX_TEST_ALLOW_CAPTURE   first call: "setSecure" {"secure": false}
//   MARLIX_TEST_MINIMIZE        minimise the window once it is shown
//   MARLIX_TEST_SHRINK          try to make the window 1 x 1 once it is shown
//   MARLIX_TEST_CLOSE           close the window once it is shown
//   MARLIX_TEST_HOLD_CLOSE      take the first close (as the app does to flush), then close again
#include "engine/app_entry.h"
#include "engine/engine.h"
#include "engine/method_channel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

using namespace marlix::engine;

void report(const QByteArray &line)
{
    const QByteArray path = qgetenv("MARLIX_TEST_REPORT");
    if (path.isEmpty())
        return;
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

bool flag(const char *name)
{
    return qEnvironmentVariableIsSet(name);
}

QByteArray physical(QSize size, qreal ratio)
{
    return QByteArray::number(qRound(size.width() * ratio)) + ' ' + QByteArray::number(qRound(size.height() * ratio));
}

// Watches the runner's top-level window.
class WindowWatcher : public QObject {
public:
    explicit WindowWatcher(QWidget *window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !shown_) {
            shown_ = true;
            const qreal ratio = window_->windowHandle() ? window_->windowHandle()->devicePixelRatio() : 1.0;
            const QRect g = window_->geometry();
            report("shown " + QByteArray::number(qRound(g.x() * ratio)) + ' ' + QByteArray::number(qRound(g.y() * ratio))
                   + ' ' + physical(g.size(), ratio) + " minimum " + physical(window_->minimumSize(), ratio)
                   + " ratio " + QByteArray::number(ratio));
            QTimer::singleShot(0, window_, [window = window_, ratio] {
                if (flag("MARLIX_TEST_SHRINK")) {
                    window->resize(1, 1);
                    report("shrunk " + physical(window->size(), ratio));
                }
                if (flag("MARLIX_TEST_MINIMIZE"))
                    window->showMinimized();
                if (flag("MARLIX_TEST_CLOSE"))
                    window->close();
            });
        } else if (event->type() == QEvent::WindowStateChange) {
            report(window_->windowState() & Qt::WindowMinimized ? "state minimized" : "state normal");
        }
        return false;
    }

private:
    QWidget *window_;
    bool shown_ = false;
};

} // namespace

MARLIX_APP_ENTRY(Engine *engine, const AppEntryArguments *arguments)
{
    auto *label = new QLabel(QStringLiteral("runner test module"));
    label->setObjectName(QStringLiteral("runnerTestModuleRoot"));
    engine->setRootWidget(label);

    QByteArray args = "started";
    EncodableList list;
    for (const auto &argument : arguments->arguments) {
        args += ' ' + QByteArray::fromStdString(argument).toHex();
        list.emplace_back(argument);
    }
    report(args);

    MethodChannel screenSecurity(engine->messenger(), "marlix_note/screen_security");
    if (flag("MARLIX_TEST_ALLOW_CAPTURE"))
        screenSecurity.invokeMethod("setSecure", EncodableMap{{EncodableValue("secure"), EncodableValue(false)}});

    MethodChannel started(engine->messenger(), "test/started");
    started.invokeMethod("started", EncodableValue(std::move(list)));

    QWidget *window = engine->view() ? engine->view()->window() : nullptr;
    if (window && window != engine->view())
        new WindowWatcher(window);
    QObject::connect(engine, &Engine::shuttingDown, [] { report("shutdown"); });

    if (flag("MARLIX_TEST_HOLD_CLOSE")) {
        auto held = std::make_shared<bool>(false);
        engine->setTopLevelEventHook([held, window](QEvent *event) {
            if (event->type() != QEvent::Close)
                return false;
            if (*held) {
                report("close passed");
                return false;
            }
            *held = true;
            report("close held");
            // The app flushes its saves here, then closes for real.
            QTimer::singleShot(50, window, [window] { window->close(); });
            return true;
        });
    }
    return 0;
}
