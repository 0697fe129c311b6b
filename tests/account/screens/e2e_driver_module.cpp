// Stands where the engine looks for the application module in the end-to-end test's bundle
// (tests/support/e2e_driver.h): starts the real module, then signs up through the real screens
// with key and mouse events, as a person would.
//   MARLIX_E2E_NOTE  when set, a note of that title is then written in the home screen's editor,
//                    and the driver waits MARLIX_E2E_NOTE_WAIT_MS (default 8000) for its sync
#include "support/e2e_driver.h"

#include <QTextEdit>
#include <QTimer>

namespace {

using namespace marlix::test::e2e;

class Driver : public QObject {
public:
    Driver()
    {
        clock_.start();
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { step(); });
        timer->start(100);
    }

private:
    enum class Stage { toHome, newNote, writeNote, waiting, done };

    void step()
    {
        if ((stage_ == Stage::toHome || stage_ == Stage::newNote || stage_ == Stage::writeNote) && clock_.elapsed() > 60000) {
            report("timeout at stage " + QByteArray::number(int(stage_)));
            QApplication::exit(3);
            return;
        }
        switch (stage_) {
        case Stage::toHome:
            if (!toHome_.step())
                break;
            note_ = QString::fromUtf8(qgetenv("MARLIX_E2E_NOTE"));
            if (note_.isEmpty()) {
                closeWindows();
                stage_ = Stage::done;
            } else {
                // Each stage has its own minute: reaching the home can take most of one under Wine.
                stage_ = Stage::newNote;
                clock_.restart();
            }
            break;
        case Stage::newNote: {
            // The floating button in a narrow window, the side pane's in a wide one.
            auto *add = shown<QAbstractButton>("newNoteButton");
            if (!add)
                add = shown<QAbstractButton>("sideNewNote");
            if (add) {
                click(add);
                stage_ = Stage::writeNote;
                clock_.restart();
            }
            break;
        }
        case Stage::writeNote:
            if (auto *editor = shown<QWidget>("note-editor")) {
                // The title and the body, in that order.
                QList<QTextEdit *> fields;
                for (auto *field : editor->findChildren<QTextEdit *>())
                    if (field->isVisible() && !field->isReadOnly())
                        fields.append(field);
                if (fields.size() < 2)
                    break;
                type(fields[0], note_);
                type(fields[1], QStringLiteral("written by the end-to-end driver"));
                report("note written");
                const int wait = qEnvironmentVariableIntValue("MARLIX_E2E_NOTE_WAIT_MS");
                QTimer::singleShot(wait > 0 ? wait : 8000, this, [] {
                    report("closing");
                    closeWindows();
                });
                stage_ = Stage::waiting;
            }
            break;
        case Stage::waiting:
        case Stage::done: break;
        }
    }

    ToHome toHome_;
    QString note_;
    QElapsedTimer clock_;
    Stage stage_ = Stage::toHome;
};

} // namespace

MARLIX_APP_ENTRY(marlix::engine::Engine *engine, const marlix::engine::AppEntryArguments *arguments)
{
    return marlix::test::e2e::startModuleAndDriver<Driver>(engine, arguments);
}
