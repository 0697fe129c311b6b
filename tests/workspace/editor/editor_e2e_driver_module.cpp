// The editor's process test driver (tests/support/e2e_driver.h). Reaches the home, then acts by
// MARLIX_E2E_STEP:
//   pane-term, page-term  types MARLIX_E2E_TEXT into a new note (the wide window's pane, or a
//                         page in a narrow window) with key events, then sends this process
//                         SIGTERM 100 ms after the last key
//   pane-kill, page-kill  the same, then SIGKILL 1.5 s after the last key
//   list                  reports every listed note ("note <its accessible text>"), then closes
#include "support/e2e_driver.h"

#include <QAbstractItemView>
#include <QTextEdit>
#include <QTimer>

#include <csignal>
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

class Driver : public QObject {
public:
    Driver() : step_(qgetenv("MARLIX_E2E_STEP")), text_(QString::fromUtf8(qgetenv("MARLIX_E2E_TEXT")))
    {
        clock_.start();
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { tick(); });
        timer->start(100);
    }

private:
    bool inPage() const { return step_.startsWith("page"); }

    void tick()
    {
        if (clock_.elapsed() > 60000) {
            report("timeout at stage " + QByteArray::number(stage_));
            QApplication::exit(3);
            return;
        }
        switch (stage_) {
        case 0:
            if (!toHome_.step())
                return;
            if (step_ == "list") {
                stage_ = 10;
                return;
            }
            // A narrow window opens notes as pages; a wide one in the pane.
            if (auto *window = mainWindow())
                window->resize(inPage() ? 900 : 1100, 780);
            stage_ = 1;
            return;
        case 1: {
            auto *home = shown<QWidget>("homeScreen");
            const bool wide = shown<QWidget>("editorPane") != nullptr;
            if (!home || wide == inPage())
                return;
            // The home takes its keys from their first receiver: the focus, else the window.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : home->window(), Qt::Key_N,
                            Qt::ControlModifier);
            stage_ = 2;
            return;
        }
        case 2: {
            auto *body = shown<QTextEdit>("note-body");
            if (!body)
                return;
            body->setFocus(Qt::OtherFocusReason);
            QTest::keyClicks(body, text_);
            report("typed " + step_);
            const bool term = step_.endsWith("term");
            QTimer::singleShot(term ? 100 : 1500, [term] { ::kill(::getpid(), term ? SIGTERM : SIGKILL); });
            stage_ = 3;
            return;
        }
        case 10: {
            // The list fills from the store once the home is up; read it after it settled.
            if (!listed_.isValid()) {
                listed_.start();
                return;
            }
            if (listed_.elapsed() < 1500)
                return;
            auto *list = shown<QAbstractItemView>("notesList");
            if (list && list->model()) {
                for (int row = 0; row < list->model()->rowCount(); ++row)
                    report("note " + list->model()->index(row, 0).data(Qt::DisplayRole).toString().toUtf8());
            }
            report("listed");
            stage_ = 11;
            if (auto *window = mainWindow())
                window->close();
            return;
        }
        default:
            return;
        }
    }

    QByteArray step_;
    QString text_;
    ToHome toHome_;
    QElapsedTimer clock_;
    QElapsedTimer listed_;
    int stage_ = 0;
};

} // namespace

MARLIX_APP_ENTRY(marlix::engine::Engine *engine, const marlix::engine::AppEntryArguments *arguments)
{
    return marlix::test::e2e::startModuleAndDriver<Driver>(engine, arguments);
}
