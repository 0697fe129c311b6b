#pragma once

// For driver modules of the end-to-end tests: a driver stands where the engine looks for the
// application module (data/app.so), loads the real module (data/app-under-test.so beside it),
// starts it with the engine's own arguments and then uses the real screens with key and mouse
// events, as a person would. What it sees goes, one line an event, to the file named by
// MARLIX_TEST_REPORT. Header-only: each driver is a module of its own.
//   MARLIX_E2E_EMAIL, MARLIX_E2E_PASSWORD  the account to make or open

#include "engine/app_entry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>

namespace marlix::test::e2e {

inline void report(const QByteArray &line)
{
    QFile file(QString::fromLocal8Bit(qgetenv("MARLIX_TEST_REPORT")));
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

// A shown, enabled widget of that name anywhere in the app's windows.
template<typename T>
T *shown(const char *name)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        for (T *widget : window->findChildren<T *>(QString::fromLatin1(name)))
            if (widget->isVisible() && widget->isEnabled())
                return widget;
    }
    return nullptr;
}

inline void type(QWidget *field, const QString &text)
{
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, text);
}

inline void click(QAbstractButton *button)
{
    QPoint at = button->rect().center();
    // A box reacts on its indicator and label only; in right-to-left they sit at the right.
    if (auto *box = qobject_cast<QCheckBox *>(button)) {
        QStyleOptionButton option;
        option.initFrom(box);
        at = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center();
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

// From the first screen to the home: signs up a new account, or opens the vault of the one
// signed in already. Call step() on a timer until it returns true.
class ToHome {
public:
    ToHome()
        : email_(QString::fromLocal8Bit(qgetenv("MARLIX_E2E_EMAIL"))),
          password_(QString::fromLocal8Bit(qgetenv("MARLIX_E2E_PASSWORD")))
    {
    }

    bool step()
    {
        switch (stage_) {
        case 0:
            if (auto *start = shown<QAbstractButton>("startForFree")) {
                report("welcome");
                click(start);
                stage_ = 1;
            } else if (auto *password = shown<QLineEdit>("vaultPassword")) {
                if (auto *open = shown<QAbstractButton>("vaultOpen")) {
                    report("vault unlock");
                    type(password, password_);
                    click(open);
                    stage_ = 4;
                }
            } else if (shown<QWidget>("homeScreen")) {
                stage_ = 4;
            }
            break;
        case 1: {
            auto *email = shown<QLineEdit>("signUpEmail");
            auto *password = shown<QLineEdit>("signUpPassword");
            auto *confirm = shown<QLineEdit>("signUpConfirm");
            auto *submit = shown<QAbstractButton>("signUpSubmit");
            if (email && password && confirm && submit) {
                report("sign-up form");
                type(email, email_);
                type(password, password_);
                type(confirm, password_);
                click(submit);
                stage_ = 2;
            }
            break;
        }
        case 2: {
            auto *code = shown<QLineEdit>("emailCode");
            auto *verify = shown<QAbstractButton>("emailCodeVerify");
            if (code && verify && code->text().size() == 6) {
                report("code " + code->text().toLatin1());
                click(verify);
                stage_ = 3;
            }
            break;
        }
        case 3: {
            auto *key = shown<QLabel>("recoveryKeyText");
            auto *saved = shown<QCheckBox>("recoveryKeySaved");
            auto *next = QApplication::topLevelWidgets().isEmpty()
                             ? nullptr
                             : QApplication::topLevelWidgets().first()->findChild<QAbstractButton *>(
                                   QStringLiteral("recoveryKeyContinue"));
            if (key && saved && next) {
                report("recovery key shown " + QByteArray(next->isEnabled() ? "continue enabled" : "continue disabled"));
                click(saved);
                report(QByteArray("after the box ") + (next->isEnabled() ? "continue enabled" : "continue disabled"));
                click(next);
                stage_ = 4;
            }
            break;
        }
        case 4:
            if (shown<QWidget>("homeScreen")) {
                report("home");
                stage_ = 5;
                return true;
            }
            break;
        default:
            return true;
        }
        return false;
    }

private:
    QString email_;
    QString password_;
    int stage_ = 0;
};

// Loads and starts the real module beside this one (in the program's "data" folder); its result,
// or 1 when it cannot be loaded.
inline int startModuleUnderTest(engine::Engine *engine, const engine::AppEntryArguments *arguments)
{
#ifdef _WIN32
    const QString name = QStringLiteral("/data/app-under-test.dll");
#else
    const QString name = QStringLiteral("/data/app-under-test.so");
#endif
    // Kept loaded for the rest of the process, as the engine keeps the module it loads (held by a
    // static, so the leak checker sees it kept).
    static QLibrary *module = nullptr;
    module = new QLibrary(QCoreApplication::applicationDirPath() + name);
    module->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!module->load()) {
        report("no module: " + module->errorString().toLocal8Bit());
        return 1;
    }
    auto entry = reinterpret_cast<engine::AppEntryFunction>(module->resolve(engine::appEntrySymbol));
    if (!entry) {
        report("no entry");
        return 1;
    }
    const int started = entry(engine, arguments);
    report("started " + QByteArray::number(started));
    return started;
}

// A driver module's whole entry: the real module starts, then a driver of type D watches the
// program, going with the application object.
template<typename D>
int startModuleAndDriver(engine::Engine *engine, const engine::AppEntryArguments *arguments)
{
    const int started = startModuleUnderTest(engine, arguments);
    if (started == 0)
        (new D)->setParent(QCoreApplication::instance());
    return started;
}

// Closes every shown window: the program then ends as when a person closes it.
inline void closeWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isWindow() && window->isVisible())
            window->close();
}

} // namespace marlix::test::e2e
