#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/app_theme.h"
#include "shell/theme_mode.h"
#include "shell_fakes.h"
#include "support/focus_ring.h"
#include "support/run_task.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

namespace marlix {
namespace {

using test::RecordingSecureStore;
using test::ManualSleeper;
using test::ScopedStore;
using test::ScopedUiSleeper;

TEST(AppPaletteTest, LerpMovesEveryColourAndIgnoresOtherObjects)
{
    const AppPalette &light = lightAppPalette();
    const AppPalette &dark = darkAppPalette();
    EXPECT_EQ(lerpPalette(light, dark, 0.0), light);
    EXPECT_EQ(lerpPalette(light, dark, 1.0), dark);

    const AppPalette mid = lerpPalette(light, dark, 0.5);
    // ink 0x1E1B16 -> 0xF3EDE3 and card 0xFFFFFF -> 0x231F19, half way.
    EXPECT_EQ(mid.ink, QColor(0x89, 0x84, 0x7D));
    EXPECT_EQ(mid.card, QColor(0x91, 0x8F, 0x8C));
    const auto colours = [](const AppPalette &p) {
        return std::vector<QColor>{p.ink, p.paper, p.panel, p.accent, p.accentSoft, p.gold,
                                   p.onGold, p.teal, p.muted, p.line, p.card};
    };
    const auto a = colours(light), b = colours(dark), m = colours(mid);
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            EXPECT_TRUE(m[i] != a[i] && m[i] != b[i]) << "colour " << i << " was not interpolated";
    }

    EXPECT_EQ(lerpPalette(light, QVariant(QStringLiteral("not a palette")), 0.5), light);
    EXPECT_EQ(lerpPalette(light, QVariant(), 0.5), light);
    EXPECT_EQ(lerpPalette(light, QVariant::fromValue(dark), 1.0), dark);
}

TEST(AppPaletteTest, PaletteOfFollowsTheNearestThemedAncestor)
{
    setThemeMode(AppThemeMode::light);
    QWidget root;
    auto *child = new QWidget(&root);
    auto *grandChild = new QWidget(child);
    EXPECT_EQ(paletteOf(grandChild), lightAppPalette()); // nothing themed: the current mode

    applyAppTheme(&root, darkTheme());
    EXPECT_EQ(paletteOf(grandChild), darkAppPalette());
    EXPECT_EQ(grandChild->palette().color(QPalette::Window), darkAppPalette().paper);
    EXPECT_EQ(grandChild->palette().color(QPalette::Text), darkAppPalette().ink);

    applyAppTheme(child, lightTheme());
    EXPECT_EQ(paletteOf(grandChild), lightAppPalette());
    EXPECT_EQ(paletteOf(&root), darkAppPalette());
}

TEST(AppThemeTest, BuildsTheQtPaletteFromTheAppPalette)
{
    const AppTheme theme = buildAppTheme(darkAppPalette(), AppThemeMode::dark);
    const QPalette &p = theme.qpalette;
    EXPECT_EQ(p.color(QPalette::Window), darkAppPalette().paper);
    EXPECT_EQ(p.color(QPalette::Base), darkAppPalette().card);
    EXPECT_EQ(p.color(QPalette::Highlight), darkAppPalette().accent);
    EXPECT_EQ(p.color(QPalette::PlaceholderText), darkAppPalette().muted);
    EXPECT_EQ(theme.font.families().value(0), QStringLiteral("Tajawal"));
}

// Every text and control colour the screens draw, against each surface it is drawn on, meets
// WCAG AA in both themes: 4.5:1 for text, 3:1 for controls and focus rings.
TEST(AppPaletteTest, TextsAndControlsMeetAaContrastInBothThemes)
{
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);

    for (const auto &[name, palette] : {std::pair{"light", lightAppPalette()}, std::pair{"dark", darkAppPalette()}}) {
        const QColor white(Qt::white);
        struct Pair {
            const char *what;
            QColor fore;
            QColor back;
            double least;
        };
        const QColor surfaces[] = {palette.paper, palette.card, palette.panel};
        std::vector<Pair> pairs;
        for (const QColor &surface : surfaces) {
            pairs.push_back({"text", palette.ink, surface, 4.5});
            pairs.push_back({"muted text and hints", palette.muted, surface, 4.5});
            pairs.push_back({"accent text (text buttons, links)", accentTextOf(palette), surface, 4.5});
            pairs.push_back({"error text", errorRedOf(palette), surface, 4.5});
            pairs.push_back({"focus ring and on switch", palette.accent, surface, 3.0});
            pairs.push_back({"off switch track", palette.muted, surface, 3.0});
        }
        pairs.push_back({"teal notes", palette.teal, palette.paper, 4.5});
        pairs.push_back({"teal notes on cards", palette.teal, palette.card, 4.5});
        pairs.push_back({"filled button label", white, palette.accent, 4.5});
        pairs.push_back({"on switch knob", white, palette.accent, 3.0});
        pairs.push_back({"new-note button", palette.onGold, palette.gold, 4.5});
        pairs.push_back({"snack bar", palette.paper, palette.ink, 4.5});
        pairs.push_back({"off switch knob", palette.card, palette.muted, 3.0});
        for (const Pair &pair : pairs)
            EXPECT_GE(contrastRatio(pair.fore, pair.back), pair.least)
                << name << ": " << pair.what << " " << pair.fore.name().toStdString() << " on "
                << pair.back.name().toStdString();
    }
}

// The one ring every control shows with the keyboard's focus: solid accent 2 to 4 px outside the
// shape, whatever its corners, and nothing painted on the shape itself or in the gap.
TEST(FocusRingTest, IsTheAccentAGapOutsideTheShapeAndNothingOnIt)
{
    const QColor accent = lightAppPalette().accent;
    struct Case {
        const char *name;
        QRect shape;
        qreal radius;
    };
    const Case cases[] = {
        {"card", QRect(10, 10, 80, 40), 14},
        {"square corners", QRect(10, 10, 30, 30), 0},
        {"circle", QRect(10, 10, 36, 36), 18},
        {"pill", QRect(10, 10, 90, 24), 12},
    };
    for (const Case &c : cases) {
        QImage image(c.shape.size() + QSize(20, 20), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            drawFocusRing(&painter, QRectF(c.shape), c.radius, accent);
        }
        const QRect s = c.shape;
        for (QPoint ring : {QPoint(s.center().x(), s.top() - 3), QPoint(s.center().x(), s.top() - 4),
                            QPoint(s.center().x(), s.bottom() + 3), QPoint(s.left() - 3, s.center().y()),
                            QPoint(s.right() + 3, s.center().y()), QPoint(s.right() + 4, s.center().y())})
            EXPECT_TRUE(test::isAccentPixel(image, ring, accent)) << c.name << " " << ring.x() << "," << ring.y();
        // Every pixel of the shape and of the first pixel round it stays as it was.
        QPainterPath near;
        near.addRoundedRect(QRectF(s).adjusted(-1, -1, 1, 1), c.radius + 1, c.radius + 1);
        int touched = 0;
        for (int y = s.top() - 1; y <= s.bottom() + 1; ++y)
            for (int x = s.left() - 1; x <= s.right() + 1; ++x)
                if (near.contains(QPointF(x + 0.5, y + 0.5)) && image.pixelColor(x, y).alpha() > 0)
                    ++touched;
        EXPECT_EQ(touched, 0) << c.name << ": painted on the shape or in the gap";
        // Nothing beyond the ring.
        EXPECT_EQ(image.pixelColor(s.center().x(), s.top() - 6).alpha(), 0) << c.name;
        EXPECT_EQ(image.pixelColor(s.right() + 6, s.center().y()).alpha(), 0) << c.name;
    }
}

// The ring shows only once the window's focus follows the keyboard: a click gives the focus but
// rings nothing.
TEST(FocusRingTest, ShowsForTheKeyboardsFocusOnly)
{
    QWidget window;
    auto *first = new QWidget(&window);
    auto *second = new QWidget(&window);
    first->setFocusPolicy(Qt::StrongFocus);
    second->setFocusPolicy(Qt::StrongFocus);
    window.show();
    QApplication::setActiveWindow(&window);
    first->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(first->hasFocus());
    EXPECT_FALSE(showsFocusRing(first));
    test::giveKeyboardFocus(second);
    EXPECT_TRUE(showsFocusRing(second));
    EXPECT_FALSE(showsFocusRing(first));
}

class ThemeModeTest : public ::testing::Test {
protected:
    void SetUp() override { setThemeMode(AppThemeMode::light); }
    void TearDown() override { setThemeMode(AppThemeMode::light); }

    std::shared_ptr<RecordingSecureStore> store_ = std::make_shared<RecordingSecureStore>();
    ScopedStore scoped_{store_};
};

TEST_F(ThemeModeTest, LoadTakesOnlyAnExactName)
{
    struct Case {
        std::optional<std::string> stored;
        bool failRead;
        AppThemeMode expected;
        int notifications;
    };
    const Case cases[] = {
        {"dark", false, AppThemeMode::dark, 1},
        {"light", false, AppThemeMode::light, 1}, // notifies even when unchanged
        {"Dark", false, AppThemeMode::light, 0},
        {"", false, AppThemeMode::light, 0},
        {std::nullopt, false, AppThemeMode::light, 0},
        {"dark", true, AppThemeMode::light, 0},
    };
    for (const Case &c : cases) {
        ThemeModeNotifier notifier;
        store_->values.clear();
        if (c.stored)
            store_->values[kThemeModeKey] = *c.stored;
        store_->failReads = c.failRead;
        QSignalSpy spy(&notifier, &ThemeModeNotifier::changed);
        test::runTask(loadThemeMode(&notifier));
        EXPECT_EQ(notifier.mode(), c.expected) << c.stored.value_or("<none>");
        EXPECT_EQ(spy.count(), c.notifications) << c.stored.value_or("<none>");
    }
}

TEST_F(ThemeModeTest, SetNotifiesOnlyOnAChange)
{
    ThemeModeNotifier notifier;
    QSignalSpy spy(&notifier, &ThemeModeNotifier::changed);
    notifier.setThemeMode(AppThemeMode::light);
    EXPECT_EQ(spy.count(), 0);
    notifier.setThemeMode(AppThemeMode::dark);
    notifier.setThemeMode(AppThemeMode::dark);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ThemeModeTest, QuickTogglesAllSaveTheLastChoice)
{
    auto sleeper = std::make_shared<ManualSleeper>();
    ScopedUiSleeper scopedSleeper(sleeper);

    setDarkMode(true);
    EXPECT_TRUE(themeModeNotifier().isDark()); // applied at once
    setDarkMode(false);
    setDarkMode(true);
    EXPECT_TRUE(store_->writes.empty()); // nothing before the delay

    ASSERT_EQ(sleeper->durations.size(), 3u);
    for (auto d : sleeper->durations)
        EXPECT_EQ(d, std::chrono::milliseconds(450));

    sleeper->releaseAll();
    ASSERT_EQ(store_->writes.size(), 3u); // no write was cancelled
    for (const auto &[key, value] : store_->writes) {
        EXPECT_EQ(key, kThemeModeKey);
        EXPECT_EQ(value, "dark");
    }
}

TEST_F(ThemeModeTest, FailedSaveKeepsTheModeForThisRun)
{
    auto sleeper = std::make_shared<ManualSleeper>();
    ScopedUiSleeper scopedSleeper(sleeper);
    store_->failWrites = true;
    setDarkMode(true);
    sleeper->releaseAll();
    EXPECT_TRUE(themeModeNotifier().isDark());
    EXPECT_TRUE(store_->writes.empty());
}

TEST(AppFontsTest, LoadsBothFontsFromTheAssetsFolder)
{
    const QStringList families = loadAppFonts(QStringLiteral(MARLIX_SHELL_FONTS_DIR));
    EXPECT_TRUE(families.contains(QStringLiteral("Tajawal")));
    EXPECT_TRUE(families.contains(QStringLiteral("Fraunces")));
    EXPECT_TRUE(families.contains(QStringLiteral("Noto Sans")));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Tajawal")));
    EXPECT_TRUE(loadAppFonts(QStringLiteral("/nonexistent-folder")).isEmpty());
}

TEST(AppFontsTest, CyrillicFallsBackToTheShippedSansFont)
{
    loadAppFonts(QStringLiteral(MARLIX_SHELL_FONTS_DIR));
    // Tajawal has no Cyrillic: the shipped Noto Sans draws it, not whatever the system has.
    EXPECT_FALSE(QFontDatabase::writingSystems(QStringLiteral("Tajawal")).contains(QFontDatabase::Cyrillic));
    for (QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::Bold}) {
        const QRawFont cyrillic = QRawFont::fromFont(appFont(15, weight), QFontDatabase::Cyrillic);
        EXPECT_EQ(cyrillic.familyName(), QStringLiteral("Noto Sans")) << int(weight);
        EXPECT_TRUE(cyrillic.supportsCharacter(QChar(0x0416))) << int(weight);
    }
}

TEST(AppFontsTest, LargeHeadingsUseTheDisplayFontWithFallbacks)
{
    EXPECT_EQ(appFont(AppTextStyle::displayLarge).families().value(0), QStringLiteral("Fraunces"));
    EXPECT_EQ(appFont(AppTextStyle::displayMedium).families().value(0), QStringLiteral("Fraunces"));
    EXPECT_EQ(appFont(AppTextStyle::headlineLarge).families().value(0), QStringLiteral("Fraunces"));
    EXPECT_EQ(appFont(AppTextStyle::displaySmall).families().value(0), QStringLiteral("Tajawal"));
    EXPECT_EQ(appFont(AppTextStyle::headlineMedium).families().value(0), QStringLiteral("Tajawal"));
    // Scripts the two fonts lack fall back to a font that has them.
    EXPECT_TRUE(appFont(AppTextStyle::bodyMedium).families().contains(QStringLiteral("DejaVu Sans")));
    EXPECT_TRUE(appFont(AppTextStyle::displayLarge).families().contains(QStringLiteral("Tajawal")));
}

TEST(AppFontsTest, FractionalPixelSizesAreKept)
{
    const QFont small = appFont(11.5);
    EXPECT_NEAR(QFontInfo(small).pixelSize(), 11.5, 0.6);
    EXPECT_GT(QFontMetricsF(appFont(11.5)).height(), QFontMetricsF(appFont(11)).height());
    EXPECT_EQ(appFont(13).pixelSize(), 13);
}

} // namespace
} // namespace marlix
