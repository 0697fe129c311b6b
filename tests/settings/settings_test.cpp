/*
 * Drives the settings screen through SettingsPage: a window whose navigator holds one
 * SettingsScreen built from a SettingsServices of coroutine callbacks. The callbacks either return
 * fixed values, throw, or wait on an AsyncEvent. Waiting lets a test look at busy flags, disabled
 * tiles and switch states while an action is in flight, then release it and look again. Clicks are
 * real mouse events after scrolling the target into view, and settle or processEventsUntil pumps
 * the event loop between steps. The remaining tests cover accessibility state, keyboard focus
 * rings, the support mail link and per-language legal page addresses.
 */
#include "settings/settings_screen.h"

#include "account/service/screen_privacy.h"

#include "core/async_utils.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/app_theme.h"
#include "shell/build_settings.h"
#include "shell/desktop_services.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include "support/accessibility_walk.h"
#include "support/focus_ring.h"
#include "support/run_task.h"

#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace marlix {
namespace {

using test::processEventsUntil;
using test::runTask;

// Five passes let queued events and resumed coroutines advance a few hops without a timed wait;
// longer waits use processEventsUntil.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A distinct exception type thrown from inside the read coroutines when a read is told to fail.
struct ReadFailure : std::runtime_error {
    ReadFailure() : std::runtime_error("read failed") {}
};

// Every read succeeds with a non-default value unless told to fail.
SettingsServices readingServices(bool fail)
{
    // Every loaded value differs from the screen's fallback (15 against 60 seconds, lock on
    // against off, screenshots allowed against blocked), so a default can't pass for a loaded
    // value.
    SettingsServices s;
    s.signedInUid = [] { return std::string("uid-1"); };
    s.loadClipboardClearSeconds = [fail]() -> QCoro::Task<int> { if (fail) throw ReadFailure(); co_return 15; };
    // The lock read also throws for any uid other than "uid-1", the one signedInUid gives. A
    // screen that asked for another account would show the fallback and fail the row.
    s.isAppLockEnabled = [fail](std::string uid) -> QCoro::Task<bool> { if (fail || uid != "uid-1") throw ReadFailure(); co_return true; };
    s.loadAppLockDelayLabel = [fail](std::string) -> QCoro::Task<TileLabel> { if (fail) throw ReadFailure(); co_return [] { return QStringLiteral("After 5"); }; };
    s.isScreenCaptureBlocked = [fail]() -> QCoro::Task<bool> { if (fail) throw ReadFailure(); co_return false; };
    s.areRemindersEnabled = [fail](std::string) -> QCoro::Task<bool> { if (fail) throw ReadFailure(); co_return false; };
    s.loadReminderSoundLabel = [fail]() -> QCoro::Task<TileLabel> { if (fail) throw ReadFailure(); co_return [] { return QStringLiteral("Ring 2"); }; };
    s.refreshTwoStepStatus = [fail]() -> QCoro::Task<bool> { if (fail) throw ReadFailure(); co_return true; };
    return s;
}

// One settings screen in its own window. screen is set in the constructor and owned through the
// navigator's route.
struct SettingsPage {
    QWidget window;
    Navigator *nav = new Navigator(&window);
    SettingsScreen *screen = nullptr;

    explicit SettingsPage(SettingsServices services)
    {
        // Inside the offscreen screen (800 by 600), where real mouse events land.
        window.resize(600, 580);
        // The navigator isn't in a layout, so it is sized to match the window.
        nav->resize(600, 580);
        screen = new SettingsScreen(std::move(services));
        nav->push(new AppPageRoute(screen));
        window.show();
        // Tests start only once the route is shown, so the first click can't land on a hidden
        // screen.
        processEventsUntil([&] { return screen->isVisible(); });
    }
    // A shorthand for the typed tile lookup.
    SettingsTile *tile(SettingsScreen::Tile which) const { return screen->settingsTile(which); }

    // A real click, after scrolling the tile into view.
    void click(QWidget *widget)
    {
        // A tile below the fold would take the click outside the viewport, so the scroll area, if
        // any, scrolls first. settle lets the new position lay out before the click.
        if (auto *area = screen->findChild<QScrollArea *>())
            area->ensureWidgetVisible(widget, 0, 0);
        settle();
        QTest::mouseClick(widget, Qt::LeftButton);
    }
};

TEST(SettingsReads, EachReadFillsItsFieldAndAFailureKeepsTheDefault)
{
    // Each row reads one controller value as text. loaded is what readingServices supplies, and
    // fallback is what remains when that read throws.
    struct Row {
        const char *field;
        std::function<QString(const SettingsController &)> value;
        QString loaded;
        QString fallback;
    };
    auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    const Row rows[] = {
        {"clipboardSeconds", [](const SettingsController &c) { return QString::number(c.clipboardSeconds()); }, "15", "60"},
        {"appLockOn", [b](const SettingsController &c) { return b(c.appLockOn()); }, "true", "false"},
        {"lockDelay", [](const SettingsController &c) { return c.lockDelayLabel().value_or("none"); }, "After 5", "none"},
        {"blockScreenshots", [b](const SettingsController &c) { return b(c.blockScreenshots()); }, "false", "true"},
        {"remindersOn", [b](const SettingsController &c) { return b(c.remindersOn()); }, "false", "true"},
        {"reminderSound", [](const SettingsController &c) { return c.reminderSoundLabel().value_or("none"); }, "Ring 2", "none"},
        {"twoStepOn", [b](const SettingsController &c) { return b(c.twoStepOn()); }, "true", "false"},
    };
    for (bool fail : {false, true}) {
        SettingsPage page(readingServices(fail));
        auto *c = page.screen->controller();
        // Both passes rely on the reads, successful or thrown, landing within settle.
        settle();
        for (const Row &row : rows)
            EXPECT_EQ(row.value(*c), fail ? row.fallback : row.loaded) << row.field << (fail ? " (failed)" : "");
        // The version comes from the build, not from a service, so it is the same in both passes.
        EXPECT_EQ(c->versionText(), appVersionText());
        EXPECT_EQ(page.screen->versionLabel()->text(), currentTexts().appVersionLine(appVersionText()));
        EXPECT_FALSE(c->busy());
        EXPECT_FALSE(c->checkingForUpdates());
        const QString explanation = currentTexts().reminderSoundsSubtitle();
        // A loaded label gives "<label> · <explanation>"; after a failure only the explanation
        // shows, with no separator.
        EXPECT_EQ(page.tile(SettingsScreen::reminderSoundTile)->subtitle(),
                  fail ? explanation : QStringLiteral("Ring 2 · ") + explanation);
        // The delay tile shows only while the lock is on, and a failed read leaves the lock off.
        EXPECT_EQ(page.tile(SettingsScreen::lockDelayTile)->isVisible(), !fail);
    }
}

TEST(SettingsReads, AResultForAClosedPageIsDropped)
{
    // held keeps the lock read suspended until it is set.
    auto held = std::make_shared<AsyncEvent>();
    SettingsServices s;
    s.isAppLockEnabled = [held](std::string) -> QCoro::Task<bool> { co_await awaitEvent(held); co_return true; };
    auto page = std::make_unique<SettingsPage>(s);
    // The page is destroyed while the read is pending, and the read is then let finish. There is
    // no expectation: the test passes by finishing without the result touching the deleted screen.
    page.reset();
    held->set();
    settle();
}

TEST(SettingsActions, AnAccountActionDisablesTheThreeAccountTilesTogether)
{
    auto release = std::make_shared<AsyncEvent>();
    SettingsServices s;
    // The toggle waits on release, so the action stays in flight and busy holds while the test
    // looks.
    s.toggleAppLock = [release](QWidget *, bool on) -> QCoro::Task<std::optional<bool>> {
        co_await awaitEvent(release);
        co_return on;
    };
    int twoStepCalls = 0;
    s.toggleTwoStep = [&](QWidget *, bool on) -> QCoro::Task<std::optional<bool>> { ++twoStepCalls; co_return on; };
    SettingsPage page(s);
    using T = SettingsScreen::Tile;
    // With no lock read given, the lock starts off and its delay tile is hidden.
    EXPECT_FALSE(page.tile(T::lockDelayTile)->isVisible());
    page.click(page.tile(T::appLockTile));
    EXPECT_TRUE(page.screen->controller()->busy());
    // Only the three account tiles share the busy state; the others stay usable during the action.
    for (T which : {T::appLockTile, T::twoStepTile, T::recoveryKeyTile})
        EXPECT_FALSE(page.screen->tile(which)->isEnabled()) << which;
    for (T which : {T::languageTile, T::screenshotsTile, T::devicesTile, T::remindersTile})
        EXPECT_TRUE(page.screen->tile(which)->isEnabled()) << which;
    // A two-step click while busy must not start a second action, so twoStepCalls stays 0.
    page.click(page.tile(T::twoStepTile));
    EXPECT_EQ(twoStepCalls, 0);
    release->set();
    ASSERT_TRUE(processEventsUntil([&] { return !page.screen->controller()->busy(); }));
    // toggleAppLock answered on, which turns the switch on, shows the delay tile and re-enables
    // all three tiles.
    EXPECT_TRUE(page.tile(T::appLockTile)->isSwitchOn());
    EXPECT_TRUE(page.tile(T::lockDelayTile)->isVisible());
    for (T which : {T::appLockTile, T::twoStepTile, T::recoveryKeyTile})
        EXPECT_TRUE(page.screen->tile(which)->isEnabled()) << which;
}

TEST(SettingsActions, TwoStepTurnedOnAfterItsPageWentShowsOnceThisPageIsOnTopAgain)
{
    // The setup page went while "Enable" ran: the action ends with the switch off, the server
    // turns it on a moment later and the backup codes come over this page.
    SettingsServices s;
    // serverOn is what the next status read returns. The test flips it later, after the action has
    // ended with two-step off.
    bool serverOn = false;
    int reads = 0;
    s.refreshTwoStepStatus = [&]() -> QCoro::Task<bool> { ++reads; co_return serverOn; };
    // The toggle always answers false, so the action ends with the switch off.
    s.toggleTwoStep = [](QWidget *, bool) -> QCoro::Task<std::optional<bool>> { co_return false; };
    SettingsPage page(s);
    using T = SettingsScreen::Tile;
    settle();
    // loaded counts the reads made while the page opened, so later checks count only reads after
    // that.
    const int loaded = reads;
    page.click(page.tile(T::twoStepTile));
    ASSERT_TRUE(processEventsUntil([&] { return !page.screen->controller()->busy(); }));
    EXPECT_FALSE(page.tile(T::twoStepTile)->isSwitchOn());
    serverOn = true;
    // While another route is on top, the flipped server value isn't read.
    page.nav->push(new AppRoute(new QWidget)); // the backup codes
    settle();
    EXPECT_EQ(reads, loaded) << "not read while another page is on top";
    // Coming back to the top triggers one read, which finds serverOn and turns the switch on.
    page.nav->pop();
    ASSERT_TRUE(processEventsUntil([&] { return page.tile(T::twoStepTile)->isSwitchOn(); }));
    EXPECT_EQ(reads, loaded + 1);
    // Asked once: later returns to the page read nothing.
    page.nav->push(new AppRoute(new QWidget));
    settle();
    page.nav->pop();
    settle();
    EXPECT_EQ(reads, loaded + 1);
}

TEST(SettingsActions, ScreenshotSwitchMovesOnlyAfterTheStore)
{
    auto release = std::make_shared<AsyncEvent>();
    bool failSave = false;
    std::vector<bool> saved;
    SettingsServices s;
    // The save waits on release, then throws or records. A switch that moved early would show
    // before saved changed.
    s.saveBlockScreenshots = [&, release](bool blocked) -> QCoro::Task<> {
        co_await awaitEvent(release);
        if (failSave)
            throw std::runtime_error("write failed");
        saved.push_back(blocked);
    };
    SettingsPage page(s);
    auto *tile = page.tile(SettingsScreen::screenshotsTile);
    // With no read given, the switch starts at its default, on.
    EXPECT_TRUE(tile->isSwitchOn());
    page.click(tile);
    settle();
    // Still on after the click, because the switch waits for the save.
    EXPECT_TRUE(tile->isSwitchOn());
    release->set();
    ASSERT_TRUE(processEventsUntil([&] { return !tile->isSwitchOn(); }));
    EXPECT_EQ(saved, std::vector<bool>{false});
    // With failSave set, the next save throws: the switch stays off and saved gains nothing.
    failSave = true;
    page.click(tile);
    settle();
    EXPECT_FALSE(tile->isSwitchOn());
    EXPECT_EQ(saved.size(), 1u);
}

TEST(SettingsActions, ClipboardSheetStoresAChoiceAndADismissalChangesNothing)
{
    std::vector<int> saved;
    SettingsServices s;
    s.saveClipboardClearSeconds = [&](int seconds) -> QCoro::Task<> { saved.push_back(seconds); co_return; };
    SettingsPage page(s);
    auto *tile = page.tile(SettingsScreen::clipboardTile);
    page.click(tile);
    // Depth 2 means the sheet route sits on top of the settings route.
    ASSERT_TRUE(processEventsUntil([&] { return page.nav->depth() == 2; }));
    auto rows = page.nav->topRoute()->findChildren<QRadioButton *>();
    ASSERT_EQ(rows.size(), 5);
    // Five choices, and the third is the one checked for the 60-second default.
    EXPECT_TRUE(rows[2]->isChecked());
    // maybePop dismisses the sheet as a back action would: no save, and 60 seconds stays.
    page.nav->maybePop();
    ASSERT_TRUE(processEventsUntil([&] { return page.nav->depth() == 1; }));
    settle();
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(page.screen->controller()->clipboardSeconds(), 60);

    page.click(tile);
    ASSERT_TRUE(processEventsUntil([&] { return page.nav->depth() == 2; }));
    // The fifth row is the choice the later checks show to be 0 seconds. QPointer goes null if
    // that row is deleted, which the loop checks before each click.
    QPointer<QRadioButton> never = page.nav->topRoute()->findChildren<QRadioButton *>().value(4);
    ASSERT_TRUE(never);
    // A press on the sheet's own margin is not a press on the scrim.
    auto *sheet = qobject_cast<OverlayRoute *>(page.nav->topRoute());
    ASSERT_TRUE(sheet);
    settle();
    // Point (4, 4) is just inside the panel's corner; a press there must not close the sheet as a
    // scrim press would.
    QTest::mouseClick(sheet->panel(), Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    EXPECT_EQ(page.nav->depth(), 2);
    // The sheet takes clicks once it has arrived.
    ASSERT_TRUE(processEventsUntil([&] {
        if (never && never->isVisible() && !never->isChecked())
            QTest::mouseClick(never, Qt::LeftButton);
        return page.screen->controller()->clipboardSeconds() == 0;
    }));
    // One save of 0, and the tile's trailing text shows the label for 0.
    EXPECT_EQ(saved, std::vector<int>{0});
    EXPECT_EQ(tile->trailing(), clipboardClearLabel(0));
}

// A screen reader reads each switch as a checkable item with its state, which moves only when
// the value does (a click asks; the store answers), and the whole page has nothing unnamed.
TEST(SettingsAccessibility, SwitchesReadTheirStateAndThePageHasNoUnnamedItem)
{
    auto release = std::make_shared<AsyncEvent>();
    SettingsServices s = readingServices(false);
    // Only the screenshots save waits; every read comes from readingServices.
    s.saveBlockScreenshots = [release](bool) -> QCoro::Task<> { co_await awaitEvent(release); };
    SettingsPage page(s);
    using T = SettingsScreen::Tile;
    // The lock switch coming on shows the reads have landed before states are compared.
    ASSERT_TRUE(processEventsUntil([&] { return page.tile(T::appLockTile)->isSwitchOn(); }));
    for (T which : {T::darkModeTile, T::appLockTile, T::screenshotsTile, T::twoStepTile, T::remindersTile}) {
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(page.tile(which));
        ASSERT_NE(reader, nullptr);
        EXPECT_TRUE(reader->state().checkable) << which;
        EXPECT_EQ(bool(reader->state().checked), page.tile(which)->isSwitchOn()) << which;
    }
    // The language tile opens a sheet rather than switching, so it must not read as checkable.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(page.tile(T::languageTile))->state().checkable);

    auto *tile = page.tile(T::screenshotsTile);
    const bool before = tile->isSwitchOn();
    page.click(tile);
    settle();
    // While the save waits, the reader still reports the old state.
    EXPECT_EQ(bool(QAccessible::queryAccessibleInterface(tile)->state().checked), before);
    release->set();
    ASSERT_TRUE(processEventsUntil([&] { return tile->isSwitchOn() != before; }));
    EXPECT_EQ(bool(QAccessible::queryAccessibleInterface(tile)->state().checked), !before);

    // An empty list means the walk found no item without a name.
    EXPECT_EQ(test::accessibilityProblems(&page.window), QStringList());
}

// Tiles, switches and the update tile alike have the app's focus ring round their cards, whole on
// the page, while the keyboard's focus is on them, in both themes; a click rings nothing.
TEST(SettingsLook, TilesHaveTheFocusRingOutsideTheirCardsWithTheKeyboardFocus)
{
    SettingsPage page(readingServices(false));
    // Focus only shows in the active window, so the window is activated first.
    QApplication::setActiveWindow(&page.window);
    using T = SettingsScreen::Tile;
    auto *area = page.screen->findChild<QScrollArea *>();
    ASSERT_NE(area, nullptr);
    auto *clicked = qobject_cast<CardTile *>(page.screen->tile(T::languageTile));
    clicked->setFocus(Qt::MouseFocusReason);
    // The last argument false means a mouse-focused tile must show no ring.
    EXPECT_EQ(test::focusRingProblem(clicked, clicked->cardRect(), paletteOf(page.screen).accent, false), "");
    for (bool dark : {false, true}) {
        applyAppTheme(&page.window, dark ? darkTheme() : lightTheme());
        // The theme switches on the same page, so the accent is read again after each switch.
        const QColor accent = paletteOf(page.screen).accent;
        for (T which : {T::languageTile, T::darkModeTile, T::updatesTile, T::deleteAccountTile}) {
            auto *tile = qobject_cast<CardTile *>(page.screen->tile(which));
            ASSERT_NE(tile, nullptr) << which;
            // The 16-pixel margin keeps the ring round the card inside the viewport, not just the
            // card.
            area->ensureWidgetVisible(tile, 0, 16);
            settle();
            test::giveKeyboardFocus(tile);
            EXPECT_EQ(test::focusRingProblem(tile, tile->cardRect(), accent, true), "") << which << " dark " << dark;
            // Moving keyboard focus to another tile (dark mode for the language tile, language for
            // the rest) must take the ring away.
            page.screen->tile(which == T::languageTile ? T::darkModeTile : T::languageTile)->setFocus(Qt::TabFocusReason);
            EXPECT_EQ(test::focusRingProblem(tile, tile->cardRect(), accent, false), "") << which << " dark " << dark;
        }
    }
}

TEST(SettingsSupport, MailLinkAndItsFallback)
{
    // The link adds "+note-windows" to the local part and ends its body with the version and OS
    // version, all percent-encoded.
    EXPECT_EQ(supportMailLink(QStringLiteral("1.2.7"), QStringLiteral("10.0.22631")),
              QStringLiteral("mailto:") + supportMailLocalPart() + QStringLiteral("+note-windows@") + supportMailDomain()
                  + QStringLiteral("?subject=%5BMarlix%20Note%20%C2%B7%20Windows%5D%20"
                                   "&body=%0A%0A%E2%80%94%0AMarlix%20Note%201.2.7%20%C2%B7%20Windows%2010.0.22631"));

    std::vector<QString> opened;
    bool accept = false;
    DesktopServices services;
    // openUrl records each address and answers accept, which is false here, so the screen falls
    // back.
    services.openUrl = [&](QString address) -> QCoro::Task<bool> { opened.push_back(address); co_return accept; };
    services.osVersionText = [] { return QStringLiteral("11"); };
    // The services are set process-wide and cleared at the end so later tests don't inherit them.
    setDesktopServices(services);
    SettingsPage page(SettingsServices{});
    page.click(page.tile(SettingsScreen::contactTile));
    // When the link can't be opened, a snack bar shows the support address instead.
    ASSERT_TRUE(processEventsUntil([&] { return SnackBarHost::of(page.screen)->currentText().has_value(); }));
    EXPECT_EQ(*SnackBarHost::of(page.screen)->currentText(), supportAddress());
    ASSERT_EQ(opened.size(), 1u);
    // The OS version in the link comes from osVersionText, here "11".
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral("%C2%B7%20Windows%2011")));
    setDesktopServices({});
}

TEST(SettingsSupport, LegalPagesPerLanguage)
{
    struct Row {
        AppLanguage language;
        const char *folder;
    };
    // Both Arabic variants share "ar/", and English uses the site root with no folder.
    const Row rows[] = {{AppLanguage::ar, "ar/"}, {AppLanguage::arEg, "ar/"}, {AppLanguage::en, ""},
                        {AppLanguage::de, "de/"}, {AppLanguage::fr, "fr/"}, {AppLanguage::ru, "ru/"}};
    // The language in force before the loop is restored after it.
    const AppLanguage before = languageNotifier().language();
    for (const Row &row : rows) {
        runTask(languageNotifier().setLanguage(row.language));
        EXPECT_EQ(legalPageAddress(QStringLiteral("marlix-note-terms")),
                  siteBaseUrl() + QString::fromUtf8(row.folder) + QStringLiteral("legal/marlix-note-terms.html"));
    }
    runTask(languageNotifier().setLanguage(before));
}

} // namespace
} // namespace marlix
