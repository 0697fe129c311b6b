// Screenshots for a person to look at: written only when MARLIX_SCREENSHOT_DIR names a folder.
// And every text of these pages fits the smallest window in every language.

#include "settings/settings_screen.h"

#include "core/async_utils.h"
#include "shell/app_page_route.h"
#include "shell/app_theme.h"
#include "shell/help_screen.h"
#include "shell/navigator.h"
#include "shell/texts/language_notifier.h"
#include "shell/update_banner.h"
#include "shell/updater.h"

#include "support/cut_texts.h"
#include "support/run_task.h"

#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace marlix {
namespace {

using test::processEventsUntil;
using test::runTask;

// An unset or blank variable gives an empty path. The screenshot test skips on it, and save joins
// file names onto it.
QString shotsDir()
{
    return qEnvironmentVariable("MARLIX_SCREENSHOT_DIR");
}

// One combination of language, theme and width. name() gives the file-name suffix, e.g.
// "<language>-light-420".
struct Look {
    AppLanguage language;
    AppThemeMode mode;
    int width;
    QString name() const
    {
        return appLanguageName(language) + (mode == AppThemeMode::dark ? QStringLiteral("-dark") : QStringLiteral("-light")) + u'-'
            + QString::number(width);
    }
};

// Each language gets both themes and both widths, and so does each theme, in four looks instead of
// all eight combinations.
const Look kLooks[] = {{AppLanguage::en, AppThemeMode::light, 420}, {AppLanguage::en, AppThemeMode::dark, 900},
                       {AppLanguage::ar, AppThemeMode::light, 900}, {AppLanguage::ar, AppThemeMode::dark, 420}};

// A top-level window with a navigator child, set up for one look. The language and theme it sets
// are left in place after it is destroyed, which is why both tests set them again at the end.
struct Stage {
    QWidget window;
    // Parented to window, so the navigator is deleted with the Stage.
    Navigator *nav = new Navigator(&window);

    // height defaults to 1500; the other stages pass 1000, 1150 or 560.
    explicit Stage(const Look &look, int height = 1500)
    {
        // runTask finishes the language change before theme and direction are applied, so the
        // texts are already in place when the window shows.
        runTask(languageNotifier().setLanguage(look.language));
        themeModeNotifier().setThemeMode(look.mode);
        // The window's direction follows the language, and child widgets inherit it.
        window.setLayoutDirection(layoutDirectionOf(look.language));
        applyAppTheme(&window, themeOf(look.mode));
        window.resize(look.width, height);
        // Nothing lays out the navigator inside window, so it is sized by hand to match.
        nav->resize(look.width, height);
        window.show();
    }
    void save(const QString &name)
    {
        // Transitions run their course before the picture is taken (pictures only, nothing checked).
        QTest::qWait(450);
        // grab() renders the window into a pixmap, saved as <name>.png in the shots folder.
        window.grab().save(QDir(shotsDir()).filePath(name + QStringLiteral(".png")));
    }
};

// Each stage of an update, as its banner and tile show it.
const std::vector<std::pair<UpdateStatus, const char *>> &updateStages()
{
    // Built on first call and shared by both tests. Each status holds a stage, bytes received,
    // total bytes and an optional failure reason, paired with a file-name word. 1048576 bytes is
    // one MiB, so "downloading" is 3 of 12 MiB, while "downloading-no-total" has total 0.
    static const std::vector<std::pair<UpdateStatus, const char *>> stages = {
        {{}, "idle"},
        {{UpdateStage::downloading, 3 * 1048576, 12 * 1048576, {}}, "downloading"},
        {{UpdateStage::downloading, 1000, 0, {}}, "downloading-no-total"},
        {{UpdateStage::verifying, 12 * 1048576, 12 * 1048576, {}}, "verifying"},
        {{UpdateStage::ready, 12 * 1048576, 12 * 1048576, {}}, "ready"},
        {{UpdateStage::failed, 0, 0, QStringLiteral("checksum")}, "failed"}};
    return stages;
}

TEST(Screenshots, SettingsHelpAndUpdater)
{
    // GTEST_SKIP ends the test here, so nothing is written without a folder.
    if (shotsDir().isEmpty())
        GTEST_SKIP() << "MARLIX_SCREENSHOT_DIR not set";
    for (const Look &look : kLooks) {
        // Each look is shot with the lock read off and on; only the off pass goes on to focus and
        // sheet shots.
        for (bool lockOn : {false, true}) {
            Stage stage(look);
            SettingsServices s;
            s.isAppLockEnabled = [lockOn](std::string) -> QCoro::Task<bool> { co_return lockOn; };
            // The label is returned as a function that yields the text, which is what the
            // TileLabel result is built from.
            s.loadReminderSoundLabel = []() -> QCoro::Task<TileLabel> { co_return [] { return QStringLiteral("Ring 2"); }; };
            auto *screen = new SettingsScreen(s);
            stage.nav->push(new AppPageRoute(screen));
            // File names put the lock state first and the look last, e.g.
            // "settings-lock-on-<look>".
            stage.save(QStringLiteral("settings-lock-%1-").arg(lockOn ? "on" : "off") + look.name());
            if (lockOn)
                continue;
            // The keyboard's focus ring on a switch tile.
            stage.window.setAttribute(Qt::WA_KeyboardFocusChange); // as after a Tab
            // A widget only reports focus while its window is active, so the window is made active
            // before setFocus.
            QApplication::setActiveWindow(&stage.window);
            screen->tile(SettingsScreen::darkModeTile)->setFocus(Qt::TabFocusReason);
            stage.save(QStringLiteral("settings-focus-") + look.name());
            // Focus returns to the screen so the ring is absent from the sheet shots.
            screen->setFocus(Qt::OtherFocusReason);
            // detach lets the sheet's task run on without awaiting it, so the test can shoot the
            // sheet while it is open.
            detach(screen->controller()->chooseLanguage());
            stage.save(QStringLiteral("sheet-language-") + look.name());
            // Popping closes the language sheet; the next shot shows the page once the sheet has
            // gone.
            stage.nav->pop();
            stage.save(QStringLiteral("after-sheet-") + look.name());
            detach(screen->controller()->chooseClipboardClearDelay());
            stage.save(QStringLiteral("sheet-clipboard-") + look.name());
        }
        {
            Stage stage(look, 1000);
            // An empty page is pushed first so pushHelpScreen has a route to push from. The help
            // screen is then found among the new top route's children.
            stage.nav->push(new AppPageRoute(new QWidget));
            pushHelpScreen(stage.nav->topRoute());
            auto *help = stage.nav->topRoute()->findChild<HelpScreen *>();
            ASSERT_TRUE(help);
            help->controller()->toggleHelpTopic(2);
            help->controller()->toggleHelpTopic(5);
            // Topics 2 and 5 are opened, but only topic 5, opened last, is waited on until its
            // animation stops at an openness of exactly 1.0.
            processEventsUntil([&] { return !help->topic(5)->isAnimating() && help->topic(5)->openness() == 1.0; });
            stage.save(QStringLiteral("help-") + look.name());
        }
        {
            Stage stage(look, 1150);
            Updater updater;
            auto *column = new QWidget;
            auto *layout = new QVBoxLayout(column);
            const auto &stages = updateStages();
            // One Updater per stage keeps each stage's state apart. unique_ptr keeps each address
            // fixed while the vector grows, since banners and tiles hold raw pointers to them.
            std::vector<std::unique_ptr<Updater>> updaters;
            for (const auto &[status, name] : stages) {
                updaters.push_back(std::make_unique<Updater>());
                // Progress goes in first. failUpdate follows only for the row with a reason, the
                // failed one.
                updaters.back()->reportUpdateProgress(status.stage, status.received, status.total);
                if (status.reason)
                    updaters.back()->failUpdate(*status.reason);
                // A banner and a tile for every stage go into one column, so one picture shows all
                // six stages.
                layout->addWidget(new UpdateBanner(QStringLiteral("1.3.0"), updaters.back().get()));
                auto *tile = new UpdateTile(updaters.back().get());
                layout->addWidget(tile);
            }
            // The stretch holds the widgets at the top instead of spreading them down the window.
            layout->addStretch(1);
            stage.nav->push(new AppPageRoute(column));
            stage.save(QStringLiteral("update-banners-") + look.name());
        }
    }
    // Language and theme are left at Arabic and light rather than at whatever the last look set.
    runTask(languageNotifier().setLanguage(AppLanguage::ar));
    themeModeNotifier().setThemeMode(AppThemeMode::light);
}

// Runs whether or not screenshots are wanted: every language at 420 by 560, and each page and
// sheet must leave no text cut.
TEST(SmallestWindow, SettingsSheetsHelpAndUpdatesFitInEveryLanguage)
{
    for (AppLanguage language : allAppLanguages) {
        const Look look{language, AppThemeMode::light, 420};
        const std::string where = appLanguageName(language).toStdString();
        // The condition is never true, so settle simply processes events for 450 ms, the same wait
        // save uses before a picture.
        auto settle = [] { processEventsUntil([] { return false; }, std::chrono::milliseconds(450)); };
        for (bool lockOn : {false, true}) {
            Stage stage(look, 560);
            SettingsServices s;
            s.isAppLockEnabled = [lockOn](std::string) -> QCoro::Task<bool> { co_return lockOn; };
            s.loadReminderSoundLabel = []() -> QCoro::Task<TileLabel> { co_return [] { return QStringLiteral("Ring 2"); }; };
            auto *screen = new SettingsScreen(s);
            stage.nav->push(new AppPageRoute(screen));
            settle();
            // cutTexts lists texts that don't fit. Joined with newlines, a failure prints each on
            // its own line, and "" means none.
            EXPECT_EQ(test::cutTexts(&stage.window).join(u'\n').toStdString(), "") << where << " settings, lock " << lockOn;
            if (lockOn)
                continue;
            // The same two sheets as in the screenshots, each checked once it has settled.
            detach(screen->controller()->chooseLanguage());
            settle();
            EXPECT_EQ(test::cutTexts(&stage.window).join(u'\n').toStdString(), "") << where << " language sheet";
            stage.nav->pop();
            settle();
            detach(screen->controller()->chooseClipboardClearDelay());
            settle();
            EXPECT_EQ(test::cutTexts(&stage.window).join(u'\n').toStdString(), "") << where << " clipboard sheet";
        }
        {
            // The help page gets the same 560 height as the rest, with topics 2 and 5 open.
            Stage stage(look, 560);
            stage.nav->push(new AppPageRoute(new QWidget));
            pushHelpScreen(stage.nav->topRoute());
            auto *help = stage.nav->topRoute()->findChild<HelpScreen *>();
            ASSERT_TRUE(help);
            for (int topic : {2, 5})
                help->controller()->toggleHelpTopic(topic);
            processEventsUntil([&] { return !help->topic(5)->isAnimating() && help->topic(5)->openness() == 1.0; });
            settle();
            EXPECT_EQ(test::cutTexts(&stage.window).join(u'\n').toStdString(), "") << where << " help";
        }
        // Each update stage gets its own window and updater, so every stage is checked alone.
        for (const auto &[status, name] : updateStages()) {
            Updater updater; // outlives the page that shows it
            Stage stage(look, 560);
            updater.reportUpdateProgress(status.stage, status.received, status.total);
            if (status.reason)
                updater.failUpdate(*status.reason);
            auto *column = new QWidget;
            auto *layout = new QVBoxLayout(column);
            layout->addWidget(new UpdateTile(&updater));
            layout->addStretch(1);
            stage.nav->push(new AppPageRoute(column));
            // The banner stands over the page across the window, as tall as its width needs.
            auto *banner = new UpdateBanner(QStringLiteral("1.3.0"), &updater, &stage.window);
            const int width = stage.window.width();
            // totalHeightForWidth gives the height the banner's layout needs at the full width, so
            // wrapped text gets room instead of a fixed height.
            banner->setGeometry(0, 0, width, banner->layout()->totalHeightForWidth(width));
            banner->show();
            settle();
            // name tells which update stage had cut text.
            EXPECT_EQ(test::cutTexts(&stage.window).join(u'\n').toStdString(), "") << where << " update " << name;
        }
    }
    // Only the language is set again; this test kept the light theme throughout.
    runTask(languageNotifier().setLanguage(AppLanguage::ar));
}

} // namespace
} // namespace marlix
