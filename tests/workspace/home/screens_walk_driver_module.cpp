// The screens walk driver (tests/support/e2e_driver.h): reaches the home of the real app, then
// opens each screen and overlay it can reach from there, one after the other, and on each reads
// the accessibility tree as a screen reader would and walks it with Tab. What trips a reader or
// a keyboard user is reported as "problem <screen>: <what>"; each screen seen as "seen <screen>".
// Escape must leave each page and close each overlay. The walk goes round twice, first in the
// language the app starts in (Arabic, right to left), then in English: Tab must visit the same
// stops in the same order in both, and along a row it must go the way the row reads.
#include "support/accessibility_walk.h"
#include "support/e2e_driver.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSet>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using namespace marlix::test;
using namespace marlix::test::e2e;

// The app's window and the navigator holding the home, kept once the home is shown (a page over
// the home hides it). Found by class name: this module does not link the app's code.
QPointer<QWidget> &appWindow()
{
    static QPointer<QWidget> window;
    return window;
}

QPointer<QWidget> &homeNavigator()
{
    static QPointer<QWidget> navigator;
    return navigator;
}

QWidget *mainWindow()
{
    return appWindow();
}

bool findHome()
{
    QWidget *home = shown<QWidget>("homeScreen");
    for (QWidget *w = home; w; w = w->parentWidget())
        if (w->inherits("marlix::Navigator")) {
            homeNavigator() = w;
            appWindow() = w->window();
            return true;
        }
    return false;
}

QList<QWidget *> routesOf(QWidget *navigator)
{
    QList<QWidget *> routes;
    if (!navigator)
        return routes;
    for (QObject *child : navigator->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // Covered pages too (a reader must not get them); a page popped is gone once its exit ends.
        if (w && w->inherits("marlix::AppRoute"))
            routes << w;
    }
    return routes;
}

QWidget *topRoute()
{
    const auto routes = routesOf(homeNavigator());
    return routes.isEmpty() ? nullptr : routes.back();
}

// A stop's name that does not change with the language: the object names (or class names and
// places among siblings of the class) from the page down to it.
QString stopKey(QWidget *stop, QWidget *page)
{
    QStringList parts;
    for (QWidget *w = stop; w && w != page; w = w->parentWidget()) {
        QString part = w->objectName();
        if (part.isEmpty()) {
            part = QString::fromLatin1(w->metaObject()->className());
            if (QWidget *parent = w->parentWidget()) {
                int index = 0;
                for (QObject *sibling : parent->children()) {
                    if (sibling == w)
                        break;
                    if (sibling->metaObject() == w->metaObject())
                        ++index;
                }
                part += u'[' + QString::number(index) + u']';
            }
        }
        parts.prepend(part);
    }
    return parts.join(u'/');
}

// The way Tab goes along a row: two stops one after the other that share a row (each half in the
// other's height), neither inside the other, must follow the reading direction; from the page's
// last stop round to its `first` is no step along a row. Gives the pairs that go against it.
QStringList againstTheReadingOrder(const QList<QWidget *> &order, QWidget *first, QWidget *window)
{
    QStringList found;
    const bool rtl = window->layoutDirection() == Qt::RightToLeft;
    auto rectOf = [window](QWidget *w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    for (int i = 0; i + 1 < order.size(); ++i) {
        if (order[i + 1] == first)
            continue;
        const QRect a = rectOf(order[i]);
        const QRect b = rectOf(order[i + 1]);
        const int shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
        if (shared < std::min(a.height(), b.height()) / 2)
            continue;
        if (a.contains(b.center()) || b.contains(a.center()))
            continue;
        const bool forward = rtl ? b.center().x() < a.center().x() : b.center().x() > a.center().x();
        if (!forward)
            found << order[i]->objectName() + QStringLiteral(" then ") + order[i + 1]->objectName() + u' '
                         + QString::fromLatin1(order[i + 1]->metaObject()->className());
    }
    return found;
}

bool isTabStop(QWidget *w)
{
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()
           && !w->visibleRegion().isEmpty();
}

// The page's first stop along the window's focus chain, where Tab comes round to.
QWidget *firstStopOf(QWidget *page)
{
    int left = 100000;
    for (QWidget *w = page->nextInFocusChain(); w && w != page && --left > 0; w = w->nextInFocusChain())
        if (page->isAncestorOf(w) && isTabStop(w))
            return w;
    return nullptr;
}

class Driver : public QObject {
public:
    Driver()
    {
        clock_.start();
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { tick(); });
        timer->start(100);
        // Each step: a name, what opens it (nothing for a step that only leaves), and whether
        // Escape is to leave it then.
        auto nothing = [] { return true; };
        const std::vector<Step> round = {
            {"home wide", [] { resize(1300); return true; }, false},
            {"archive", [] { return clickNamed("side-archive"); }, true},
            {"trash", [] { return clickNamed("side-trash"); }, true},
            {"templates", [] { return clickNamed("side-templates"); }, true},
            {"tags", [] { return clickNamed("sideTagsButton"); }, false},
            {"tag dialog", [] { return clickNamed("addTagButton"); }, true},
            {"tags again", nothing, true, true},
            {"settings", [] { return clickNamed("side-settings"); }, true},
            {"help", [] { return clickNamed("side-help"); }, true},
            {"home narrow", [] { resize(720); return true; }, false},
            {"home menu", [] { return clickNamed("avatarButton"); }, true},
            {"editor page", [] { return clickNamed("newNoteButton"); }, true},
            {"editor pane", [] {
                 resize(1300);
                 QWidget *focus = QApplication::focusWidget();
                 if (QWidget *target = focus ? focus : mainWindow())
                     QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
                 return true;
             }, false},
        };
        steps_ = round;
        // To English through the settings page, as a person would, then the same round again.
        const std::vector<Step> toEnglish = {
            {"to settings", [] { return clickNamed("side-settings"); }, false, false, false},
            {"language sheet", [] { return clickNamed("settingsTile1"); }, false, false, false},
            {"english", [] { return clickNamed("sheetChoice2"); }, true, false, false},
        };
        steps_.insert(steps_.end(), toEnglish.begin(), toEnglish.end());
        for (Step step : round) {
            // The first round left the editor pane open, so the wide home is now as it was then.
            step.comparedWith = step.name == "home wide" ? QByteArray("editor pane") : step.name;
            step.name += " en";
            step.english = true;
            steps_.push_back(std::move(step));
        }
    }

private:
    static void resize(int width)
    {
        if (QWidget *window = mainWindow())
            window->resize(width, 800);
    }

    static bool clickNamed(const char *name)
    {
        auto *button = shown<QAbstractButton>(name);
        if (!button)
            return false;
        click(button);
        return true;
    }

    void problem(const QByteArray &screen, const QString &what)
    {
        report("problem " + screen + ": " + what.toUtf8());
    }

    // The tree as a reader gets it: names, roles, states, what is covered.
    void readTree(const QByteArray &screen)
    {
        QWidget *window = mainWindow();
        for (const QString &found : accessibilityProblems(window))
            problem(screen, found);
        const auto routes = routesOf(homeNavigator());
        for (int i = 0; i < routes.size(); ++i) {
            QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(routes[i]);
            if (!reader)
                continue;
            const bool covered = i + 1 < routes.size();
            if (covered && !reader->state().invisible)
                problem(screen, QStringLiteral("covered page readable: ") + describe(reader));
            if (routes[i]->inherits("marlix::OverlayRoute")) {
                if (reader->role() != QAccessible::Dialog)
                    problem(screen, QStringLiteral("overlay without the dialog role: ") + describe(reader));
                if (!covered && reader->text(QAccessible::Name).trimmed().isEmpty())
                    problem(screen, QStringLiteral("dialog without a name: ") + describe(reader));
            }
        }
        // Every checkable control reads its state (a switch that says nothing of on or off).
        if (QWidget *top = topRoute()) {
            for (auto *button : top->findChildren<QAbstractButton *>()) {
                if (!button->isVisible() || !button->isCheckable())
                    continue;
                QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(button);
                if (!reader || !reader->state().checkable || bool(reader->state().checked) != button->isChecked())
                    problem(screen, QStringLiteral("checkable without its state: ") + describe(reader));
            }
        }
    }

    // Tab from the top page's first stop: every control that takes Tab is reached before the focus
    // comes round, and nothing outside the top page is; along a row Tab goes the way it reads.
    // Gives how many stops Tab reached; `order` gets their keys in the order reached.
    int walkTab(const QByteArray &screen, QStringList &order)
    {
        QWidget *top = topRoute();
        if (!top)
            return 0;
        QList<QWidget *> expected;
        for (auto *w : top->findChildren<QWidget *>())
            if (isTabStop(w))
                expected << w;
        if (expected.isEmpty())
            return 0;
        QWidget *start = QApplication::focusWidget();
        if (!start || !top->isAncestorOf(start)) {
            expected.front()->setFocus(Qt::TabFocusReason);
            start = QApplication::focusWidget();
        }
        QSet<QWidget *> visited{start};
        QList<QWidget *> reached{start};
        for (int i = 0; i < expected.size() * 2 + 4; ++i) {
            QWidget *focus = QApplication::focusWidget();
            if (!focus)
                break;
            QTest::keyClick(focus, Qt::Key_Tab);
            focus = QApplication::focusWidget();
            if (!focus || focus == start)
                break;
            if (!top->isAncestorOf(focus))
                problem(screen, QStringLiteral("Tab left the page for ") + focus->metaObject()->className() + u' '
                                    + focus->objectName());
            // A stop a reader names as nothing to act on (a scroll area round the controls).
            QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(focus);
            const auto role = reader ? reader->role() : QAccessible::NoRole;
            if (!isInteractiveRole(role) && role != QAccessible::List && role != QAccessible::Table
                && role != QAccessible::Tree && !visited.contains(focus))
                problem(screen, QStringLiteral("Tab stops on a ") + QString::number(int(role), 16) + u' '
                                    + focus->metaObject()->className() + u' ' + focus->objectName());
            if (!visited.contains(focus))
                reached << focus;
            visited.insert(focus);
        }
        for (const QString &pair : againstTheReadingOrder(reached, firstStopOf(top), mainWindow()))
            problem(screen, QStringLiteral("Tab goes against the reading order: ") + pair);
        for (QWidget *w : reached)
            order << stopKey(w, top);
        for (QWidget *w : expected) {
            if (!visited.contains(w))
                problem(screen, QStringLiteral("Tab never reaches ") + w->metaObject()->className() + u' '
                                    + w->objectName() + u' ' + w->accessibleName());
        }
        return int(visited.size());
    }

    // How many items a reader gets (shown ones), so a walk that read nothing shows.
    static int readableItems(QWidget *root)
    {
        int count = 0;
        std::function<void(QAccessibleInterface *, int)> visit = [&](QAccessibleInterface *item, int depth) {
            if (!item || !item->isValid() || depth > 64 || item->state().invisible)
                return;
            if (isInteractiveRole(item->role()))
                ++count;
            for (int i = 0; i < item->childCount(); ++i)
                visit(item->child(i), depth + 1);
        };
        visit(QAccessible::queryAccessibleInterface(root), 0);
        return count;
    }

    void tick()
    {
        if (clock_.elapsed() > 270000) {
            report("timeout at step " + QByteArray::number(step_) + " stage " + QByteArray::number(stage_));
            QApplication::exit(3);
            return;
        }
        if (!reachedHome_) {
            reachedHome_ = toHome_.step() && findHome();
            return;
        }
        if (step_ >= int(steps_.size())) {
            report("walked");
            QApplication::exit(0);
            return;
        }
        const Step &step = steps_[std::size_t(step_)];
        switch (stage_) {
        case 0:
            routesBefore_ = int(routesOf(homeNavigator()).size());
            if (!step.open()) {
                if (++waits_ > 30) {
                    report("cannot open " + step.name);
                    next();
                }
                return;
            }
            waits_ = 0;
            stage_ = 1;
            return;
        case 1:
            // Entrances and the focus of arrival settle.
            if (++waits_ < 8)
                return;
            waits_ = 0;
            if (!step.opensNothing && step.walk) {
                readTree(step.name);
                QStringList order;
                const int stops = walkTab(step.name, order);
                report("seen " + step.name + " items " + QByteArray::number(readableItems(mainWindow())) + " stops "
                       + QByteArray::number(stops) + " direction "
                       + (mainWindow()->layoutDirection() == Qt::RightToLeft ? "rtl" : "ltr"));
                if (step.english)
                    compareWithFirstRound(step.name, step.comparedWith, order);
                else
                    firstRound_[step.name] = order;
            }
            if (!step.leaveByEscape) {
                next();
                return;
            }
            {
                QWidget *focus = QApplication::focusWidget();
                report("escape on " + QByteArray(focus ? focus->metaObject()->className() : "nothing") + " "
                       + (focus ? focus->objectName().toUtf8() : QByteArray()));
                if (QWidget *target = focus ? focus : mainWindow())
                    QTest::keyClick(target, Qt::Key_Escape);
            }
            stage_ = 2;
            return;
        case 2: {
            if (++waits_ < 8)
                return;
            const int after = int(routesOf(homeNavigator()).size());
            if (step.opensNothing ? after >= routesBefore_ : after > routesBefore_)
                problem(step.name, QStringLiteral("Escape did not leave"));
            next();
            return;
        }
        default: return;
        }
    }

    // The same stops in the same order as in the first round's language. Tab goes round, so the
    // English round is taken from where the first one started.
    void compareWithFirstRound(const QByteArray &screen, const QByteArray &firstScreen, QStringList english)
    {
        const QStringList first = firstRound_[firstScreen];
        const qsizetype at = first.isEmpty() ? -1 : english.indexOf(first.front());
        if (at > 0)
            english = english.mid(at) + english.mid(0, at);
        if (english != first)
            problem(screen, QStringLiteral("Tab order differs between the languages: ") + first.join(QStringLiteral(", "))
                                + QStringLiteral(" | in English: ") + english.join(QStringLiteral(", ")));
    }

    void next()
    {
        ++step_;
        stage_ = 0;
        waits_ = 0;
    }

    struct Step {
        QByteArray name;
        std::function<bool()> open;
        bool leaveByEscape;
        bool opensNothing = false;
        // Read and walked (the steps on the way to English are not).
        bool walk = true;
        // The second round, compared with this screen of the first.
        bool english = false;
        QByteArray comparedWith = {};
    };
    std::vector<Step> steps_;
    // Each screen's Tab stops of the first round, in order.
    std::map<QByteArray, QStringList> firstRound_;
    ToHome toHome_;
    bool reachedHome_ = false;
    int step_ = 0;
    int stage_ = 0;
    int waits_ = 0;
    int routesBefore_ = 0;
    QElapsedTimer clock_;
};

} // namespace

MARLIX_APP_ENTRY(marlix::engine::Engine *engine, const marlix::engine::AppEntryArguments *arguments)
{
    return marlix::test::e2e::startModuleAndDriver<Driver>(engine, arguments);
}
