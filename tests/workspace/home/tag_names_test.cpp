// A tag's name sits at the start side of its row in either direction, whatever script it is
// written in, and reads in its own order: the side pane, the editor's chips and its tag picker,
// the tags page and the narrow home's chips. Measured on the pixels of the name's ink.

#include "workspace/archive/workspace_fixture.h"

#include "core/tags_repository.h"
#include "shell/app_theme.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_texts.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/home/home_screen.h"
#include "workspace/home/side_pane.h"
#include "workspace/tags/tags_screen.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyleOptionButton>

#include <climits>
#include <optional>

namespace marlix {
namespace {

using test::processEventsUntil;
using test::runTask;

// A Latin and an Arabic name, and one whose order an Arabic row would turn round ("Workshop 1")
// unless it is laid out by itself.
const QString kLatin = QStringLiteral("Work");
const QString kArabic = QString::fromUtf16(u"عمل");
const QString kMixed = QStringLiteral("1 Workshop");

// Whether a pixel is the near-black of a text: not a muted count or icon, a coloured dot, a line,
// the accent's focus ring or a transparent part (light theme).
bool isInk(QRgb p)
{
    return qAlpha(p) > 200 && qGray(p) < 70 && std::abs(qBlue(p) - qRed(p)) < 24;
}

// The ink of `area` in `image`, cut to the columns and rows it takes: black on white.
QImage inkOf(const QImage &image, const QRect &area)
{
    QRect box;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (isInk(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    QImage ink(box.size(), QImage::Format_Mono);
    ink.fill(0);
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            ink.setPixel(x, y, isInk(image.pixel(box.left() + x, box.top() + y)) ? 1 : 0);
    ink.setOffset(box.topLeft());
    return ink;
}

// How far from the start edge of `area` (its right in right-to-left) the ink begins; -1 when none.
int startGap(const QImage &ink, const QRect &area, Qt::LayoutDirection direction)
{
    if (ink.isNull())
        return -1;
    const int left = ink.offset().x();
    return direction == Qt::RightToLeft ? area.right() - (left + ink.width() - 1) : left - area.left();
}

// Where the widest run of empty columns inside the ink lies, as a share of the ink's width: the
// space between the words of kMixed, near its left end when the "1" comes first.
double widestGapAt(const QImage &ink)
{
    int best = -1;
    int bestLength = 0;
    int run = 0;
    for (int x = 0; x < ink.width(); ++x) {
        bool empty = true;
        for (int y = 0; y < ink.height() && empty; ++y)
            empty = ink.pixelIndex(x, y) == 0;
        run = empty ? run + 1 : 0;
        if (run > bestLength) {
            bestLength = run;
            best = x - run / 2;
        }
    }
    return ink.width() > 0 && best >= 0 ? double(best) / ink.width() : -1;
}

// One row of a place: the picture and where in it the name goes.
struct Row {
    QImage image;
    QRect area;
};

class TagNamesTest : public test::WorkspaceFixture {
protected:
    void openHome(Qt::LayoutDirection direction, int width = 1280, std::size_t tagCount = 3)
    {
        runTask(languageNotifier().setLanguage(direction == Qt::RightToLeft ? AppLanguage::ar : AppLanguage::en));
        // As the app does: the whole application reads in the language's direction.
        QApplication::setLayoutDirection(direction);
        nav = std::make_unique<Navigator>();
        applyAppTheme(nav.get(), themeOf(AppThemeMode::light));
        nav->resize(width, 800);
        home = new HomeScreen(HomeServices{});
        nav->push(new AppRoute(home));
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        QApplication::setActiveWindow(nav.get());
        ASSERT_TRUE(processEventsUntil([&] { return home->sidePaneWidget()->tagEntries().size() == tagCount; }));
    }

    void TearDown() override
    {
        QApplication::setLayoutDirection(Qt::LeftToRight);
        test::WorkspaceFixture::TearDown();
    }

    // The rows of one place in the tags' order (Latin, Arabic, mixed): the Latin and the Arabic
    // name start at the same place, and the mixed one keeps its order.
    void expectNamesInPlace(const std::string &place, const std::vector<Row> &rows, Qt::LayoutDirection direction)
    {
        SCOPED_TRACE(place);
        ASSERT_EQ(rows.size(), 3u);
        std::vector<int> gaps;
        for (std::size_t i = 0; i < 2; ++i)
            gaps.push_back(startGap(inkOf(rows[i].image, rows[i].area), rows[i].area, direction));
        EXPECT_GE(gaps[0], 0);
        EXPECT_GE(gaps[1], 0);
        // Glyph bearings aside.
        EXPECT_LE(std::abs(gaps[0] - gaps[1]), 4) << "Latin " << gaps[0] << ", Arabic " << gaps[1];
        // "1 Workshop": the space near the left end in either direction ("Workshop 1" has it near the
        // right one).
        const double gap = widestGapAt(inkOf(rows[2].image, rows[2].area));
        EXPECT_GT(gap, 0);
        EXPECT_LT(gap, 0.35);
    }

    HomeScreen *home = nullptr;
};

TEST_F(TagNamesTest, ANameStartsAtTheStartSideOfItsRowAndReadsInItsOwnOrder)
{
    TagsRepository tags(nullptr, clock);
    runTask(tags.saveTags({TagRecord{QStringLiteral("t1"), kLatin, 0xffe05d5d},
                           TagRecord{QStringLiteral("t2"), kArabic, 0xffe05d5d},
                           TagRecord{QStringLiteral("t3"), kMixed, 0xffe05d5d}}));
    NoteRecord note;
    note.title = QStringLiteral("Trip");
    note.body = QStringLiteral("Tickets");
    note.tagIds = {QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3")};
    const QString id = addNote(note);

    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        openHome(direction);
        const auto whole = [](QWidget *widget) { return Row{widget->grab().toImage(), widget->rect()}; };

        std::vector<Row> entries;
        for (auto *entry : home->sidePaneWidget()->tagEntries())
            entries.push_back(whole(entry));
        expectNamesInPlace("side pane", entries, direction);

        // The note in the editor pane: its chips (their remove buttons are muted, so no ink).
        ASSERT_FALSE(home->notesList()->cardRect(id).isEmpty());
        QTest::mouseClick(home->notesList()->viewport(), Qt::LeftButton, {}, home->notesList()->cardRect(id).center());
        std::vector<QWidget *> editorChips;
        NoteEditorScreen *editor = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            editor = qobject_cast<NoteEditorScreen *>(home->paneEditor());
            editorChips.clear();
            if (editor && editor->isVisible())
                for (auto *chip : editor->findChildren<QWidget *>(QStringLiteral("editorTagChip")))
                    if (chip->isVisible())
                        editorChips.push_back(chip);
            return editorChips.size() == 3;
        }));
        std::vector<Row> chipRows;
        for (auto *chip : editorChips)
            chipRows.push_back(whole(chip));
        expectNamesInPlace("editor chips", chipRows, direction);

        // Its tag picker: the name beside the box (the box is the style's).
        QPushButton *open = nullptr;
        for (auto *button : editor->findChildren<QPushButton *>())
            if (button->text() == currentTexts().tags() && button->isVisible())
                open = button;
        ASSERT_NE(open, nullptr);
        QTest::mouseClick(open, Qt::LeftButton);
        std::vector<QCheckBox *> checks;
        ASSERT_TRUE(processEventsUntil([&] {
            auto *route = qobject_cast<OverlayRoute *>(nav->topRoute());
            auto *picker = route ? route->panel() : nullptr;
            checks.clear();
            if (picker && picker->objectName() == QStringLiteral("tagPicker") && !route->graphicsEffect())
                for (auto *check : picker->findChildren<QCheckBox *>())
                    if (check->isVisible())
                        checks.push_back(check);
            return checks.size() == 3;
        }));
        std::vector<Row> pickerRows;
        for (auto *check : checks) {
            QStyleOptionButton option;
            option.initFrom(check);
            pickerRows.push_back(Row{check->grab().toImage(),
                                     check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check)});
        }
        expectNamesInPlace("tag picker", pickerRows, direction);
        popWithoutResult(nav->topRoute());
        ASSERT_TRUE(processEventsUntil([&] { return qobject_cast<OverlayRoute *>(nav->topRoute()) == nullptr; }));

        // The tags page's rows.
        auto *page = pushTagsPage(nav.get());
        ASSERT_NE(page, nullptr);
        auto *list = page->findChild<QListView *>(QStringLiteral("tagsList"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(processEventsUntil([&] {
            return list->isVisible() && list->model()->rowCount() == 3 && !nav->topRoute()->graphicsEffect();
        }));
        const QImage listImage = list->viewport()->grab().toImage();
        std::vector<Row> pageRows;
        for (int row = 0; row < 3; ++row)
            pageRows.push_back(Row{listImage, list->visualRect(list->model()->index(row, 0))});
        expectNamesInPlace("tags page", pageRows, direction);
        nav->maybePop();
        ASSERT_TRUE(processEventsUntil([&] { return nav->depth() == 1 && !nav->topRoute()->graphicsEffect(); }));

        // The narrow home's chips over the list.
        nav->resize(700, 800);
        std::vector<QAbstractButton *> chips;
        ASSERT_TRUE(processEventsUntil([&] {
            chips.clear();
            for (auto *chip : home->tagChips()->findChildren<QAbstractButton *>(QStringLiteral("tagChip")))
                if (chip->isVisible())
                    chips.push_back(chip);
            return !home->isWide() && chips.size() == 3;
        }));
        std::vector<Row> homeChips;
        for (const QString &name : {kLatin, kArabic, kMixed})
            for (auto *chip : chips)
                if (chip->accessibleName() == name)
                    homeChips.push_back(whole(chip));
        expectNamesInPlace("home chips", homeChips, direction);
        nav.reset();
    }
}

TEST_F(TagNamesTest, AnAmpersandInANameIsShownAndTakesNoAltKey)
{
    TagsRepository tags(nullptr, clock);
    runTask(tags.saveTags({TagRecord{QStringLiteral("t1"), QStringLiteral("R&D"), 0xffe05d5d}}));
    addNote(QStringLiteral("Plan"));
    openHome(Qt::LeftToRight, 700, 1);
    QAbstractButton *chip = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        chip = home->tagChips()->findChild<QAbstractButton *>(QStringLiteral("tagChip"));
        return chip && chip->isVisible();
    }));
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("R&D"));
    // Alt+D is nobody's: a chip that took it as its mnemonic would set its filter.
    home->searchField()->setFocus();
    QTest::keyClick(home->searchField(), Qt::Key_D, Qt::AltModifier);
    processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(home->controller()->tagFilter());
}

} // namespace
} // namespace marlix
