#include "workspace/reminders/reminder_controls.h"
#include "workspace/reminders/reminder_notifications.h"
#include "workspace/reminders/reminder_toast.h"

#include "workspace/editor/directional_text_field.h"
#include "workspace/editor/editor_hooks.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/editor/note_write_queue.h"

#include "shell/app_theme.h"
#include "shell/navigator.h"
#include "shell/snack_bar.h"
#include "shell/texts/language_notifier.h"

#include "recording_facility.h"
#include "workspace/editor/editor_test_support.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QTextCharFormat>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

namespace marlix {
namespace {

using test::processEventsUntil;
using test::runTask;

QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (auto *button : root->findChildren<QPushButton *>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

QToolButton *toolWithTip(QWidget *root, const QString &tip)
{
    for (auto *button : root->findChildren<QToolButton *>())
        if (button->toolTip() == tip && button->isVisible())
            return button;
    return nullptr;
}

class ReminderControlsTest : public test::SignedInVault {
protected:
    void SetUp() override
    {
        SignedInVault::SetUp();
        qputenv("TZ", "UTC");
        runTask(languageNotifier().setLanguage(AppLanguage::en));
        facility = std::make_shared<test::RecordingFacility>();
        setNotificationsPlugin(facility);
        setReminderClock(clock);
        installReminderHooks();
        applyAppTheme(&window, lightTheme());
        window.resize(900, 760);
        navigator = new Navigator(&window);
        navigator->resize(window.size());
        navigator->push(new AppRoute(new QWidget));
        window.show();
    }
    void TearDown() override
    {
        delete navigator;
        runTask(NoteWriteQueue::drain());
        setNoteReminderScheduler(nullptr);
        setNoteReminderCanceller(nullptr);
        setEditorReminderControls({});
        setNotificationsPlugin(nullptr);
        setReminderClock(nullptr);
        SignedInVault::TearDown();
    }

    NoteEditorScreen *open(std::optional<NoteRecord> note)
    {
        NoteEditorOptions options;
        options.note = std::move(note);
        NoteEditorServices services;
        services.clock = clock;
        services.sleeper = sleeper;
        services.attachmentDeleter = blobs;
        auto *screen = pushNoteEditorPage(navigator, options, services);
        processEventsUntil([&] { return screen->isVisible(); });
        return screen;
    }

    // Opens the pickers from the app bar and answers them with `date` and `time`.
    void pick(NoteEditorScreen *screen, QDate date, QTime time)
    {
        auto *button = toolWithTip(screen, QStringLiteral("Set a reminder"));
        if (!button)
            button = toolWithTip(screen, QStringLiteral("Change reminder"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QCalendarWidget *calendar = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (calendar = navigator->findChild<QCalendarWidget *>("reminder-date")); }));
        EXPECT_EQ(calendar->minimumDate(), today());
        EXPECT_EQ(calendar->maximumDate(), today().addDays(1825));
        calendar->setSelectedDate(date);
        // Each dialog's own button: the one closing may still be on screen.
        QTest::mouseClick(buttonWithText(calendar->parentWidget(), QStringLiteral("Confirm")), Qt::LeftButton);
        QTimeEdit *edit = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (edit = navigator->findChild<QTimeEdit *>("reminder-time")); }));
        edit->setTime(time);
        QTest::mouseClick(buttonWithText(edit->parentWidget(), QStringLiteral("Confirm")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return !navigator->findChild<QTimeEdit *>("reminder-time"); }));
    }

    QDate today() const { return QDateTime::fromMSecsSinceEpoch(clock->nowMs(), Qt::UTC).date(); }

    NoteRecord saved()
    {
        NoteRecord note;
        note.title = QStringLiteral("Call the bank");
        note.body = QStringLiteral("about the card");
        return *storedNote(runTask(repository.createNote(note)));
    }

    std::shared_ptr<test::RecordingFacility> facility;
    QWidget window;
    Navigator *navigator = nullptr;
};

TEST_F(ReminderControlsTest, APastTimeIsRefusedAndNothingChanges)
{
    auto *screen = open(saved());
    // The clock reads 22:13 UTC: a minute ago today.
    pick(screen, today(), QTime(22, 12));
    ASSERT_TRUE(processEventsUntil([&] { return SnackBarHost::of(screen)->currentText().has_value(); }));
    EXPECT_EQ(*SnackBarHost::of(screen)->currentText(), QStringLiteral("Pick a time that hasn't passed yet"));
    EXPECT_FALSE(screen->controller()->reminderAt());
    EXPECT_TRUE(facility->calls.empty());
}

TEST_F(ReminderControlsTest, ASavedNoteIsScheduledAtOnceAndTheChipClearsIt)
{
    const auto note = saved();
    auto *screen = open(note);
    const QDate tomorrow = today().addDays(1);
    pick(screen, tomorrow, QTime(8, 30));
    const QDateTime expected(tomorrow, QTime(8, 30), Qt::UTC);
    ASSERT_TRUE(processEventsUntil([&] { return !facility->of("schedule").empty(); }));
    EXPECT_EQ(screen->controller()->reminderAt(), usFromMs(expected.toMSecsSinceEpoch()));
    EXPECT_EQ(facility->of("schedule")[0].at, expected);
    EXPECT_EQ(facility->of("schedule")[0].id, notificationIdFor(note.id));

    auto *chip = buttonWithText(screen, QStringLiteral("Reminder: \u2068") + tomorrow.toString("yyyy/MM/dd") + QStringLiteral(" 08:30\u2069"));
    ASSERT_NE(chip, nullptr);
    facility->calls.clear();
    auto *clear = toolWithTip(screen, QStringLiteral("Remove reminder"));
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !facility->of("cancel").empty(); }));
    EXPECT_FALSE(screen->controller()->reminderAt());
    EXPECT_EQ(facility->of("cancel")[0].id, notificationIdFor(note.id));
    EXPECT_FALSE(chip->isVisible());
}

TEST_F(ReminderControlsTest, ANewNoteGetsItsToastFromItsFirstSave)
{
    auto *screen = open(std::nullopt);
    pick(screen, today().addDays(3), QTime(9, 0));
    EXPECT_TRUE(screen->controller()->reminderAt());
    EXPECT_TRUE(facility->of("schedule").empty());
    QTest::keyClicks(screen->titleField(), "Trip");
    ASSERT_TRUE(runTask(screen->saveNoteNow()));
    ASSERT_TRUE(screen->noteId());
    ASSERT_TRUE(processEventsUntil([&] { return !facility->of("schedule").empty(); }));
    EXPECT_EQ(facility->of("schedule").back().id, notificationIdFor(*screen->noteId()));
}

TEST_F(ReminderControlsTest, PickersWriteAsciiDigitsAsTheTextsDoOnAnArabicScreen)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    ASSERT_NE(QLocale().toString(5), QStringLiteral("5")); // this locale writes Arabic-Indic digits
    EXPECT_EQ(reminderPickerLocale().toString(2025), QStringLiteral("2025"));
    EXPECT_EQ(reminderPickerLocale().monthName(8), QLocale().monthName(8));
    EXPECT_EQ(reminderPickerLocale().firstDayOfWeek(), QLocale().firstDayOfWeek());

    auto date = std::make_shared<std::optional<QDate>>();
    detach([](QPointer<QWidget> context, std::shared_ptr<std::optional<QDate>> out) -> QCoro::Task<> {
        *out = co_await pickReminderDate(context, QDate(2025, 3, 1), QDate(2026, 3, 1), QDate(2025, 3, 7));
    }(navigator, date));
    QCalendarWidget *calendar = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (calendar = navigator->findChild<QCalendarWidget *>("reminder-date")); }));
    EXPECT_EQ(calendar->locale().toString(QDate(2025, 3, 7), QStringLiteral("d yyyy")), QStringLiteral("7 2025"));
    QTest::mouseClick(buttonWithText(calendar->parentWidget(), QStringLiteral("Confirm")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return date->has_value(); }));

    auto time = std::make_shared<std::optional<QTime>>();
    detach([](QPointer<QWidget> context, std::shared_ptr<std::optional<QTime>> out) -> QCoro::Task<> {
        *out = co_await pickReminderTime(context, QTime(9, 5));
    }(navigator, time));
    QTimeEdit *edit = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (edit = navigator->findChild<QTimeEdit *>("reminder-time")); }));
    EXPECT_EQ(edit->text(), QStringLiteral("09:05"));
    QTest::mouseClick(buttonWithText(edit->parentWidget(), QStringLiteral("Confirm")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return time->has_value(); }));
    QLocale::setDefault(before);
}

// What an Arabic keyboard (or any other) types goes into the time field, in every language, and
// the calendar marks the weekend of the language.
TEST_F(ReminderControlsTest, TypedDigitsOfAnyScriptSetTheTimeAndTheWeekendFollowsTheLanguage)
{
    const QLocale before;
    struct Case {
        QLocale locale;
        QList<Qt::DayOfWeek> weekend;
    };
    const Case cases[] = {
        {QLocale(QLocale::English), {Qt::Saturday, Qt::Sunday}},
        {QLocale(QLocale::Russian), {Qt::Saturday, Qt::Sunday}},
        {QLocale(QLocale::Arabic), {Qt::Friday, Qt::Saturday}},
        {QLocale(QLocale::Arabic, QLocale::Egypt), {Qt::Friday, Qt::Saturday}},
    };
    const QString typings[] = {QStringLiteral("0802"), QString::fromUtf16(u"\u0660\u0668\u0660\u0662"),
                               QString::fromUtf16(u"\u06F0\u06F8\u06F0\u06F2")};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);

        auto date = std::make_shared<std::optional<QDate>>();
        detach([](QPointer<QWidget> context, std::shared_ptr<std::optional<QDate>> out) -> QCoro::Task<> {
            *out = co_await pickReminderDate(context, QDate(2025, 3, 1), QDate(2026, 3, 1), QDate(2025, 3, 7));
        }(navigator, date));
        QCalendarWidget *calendar = nullptr;
        ASSERT_TRUE(processEventsUntil([&] { return (calendar = navigator->findChild<QCalendarWidget *>("reminder-date")); }));
        const QColor weekendColor = calendar->weekdayTextFormat(c.weekend.front()).foreground().color();
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
            SCOPED_TRACE(day);
            const QColor shown = calendar->weekdayTextFormat(Qt::DayOfWeek(day)).foreground().color();
            EXPECT_EQ(shown == weekendColor, c.weekend.contains(Qt::DayOfWeek(day)));
        }
        QTest::mouseClick(buttonWithText(calendar->parentWidget(), QStringLiteral("Confirm")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return date->has_value(); }));
        ASSERT_TRUE(processEventsUntil([&] { return !navigator->findChild<QCalendarWidget *>("reminder-date"); }));

        for (const QString &typed : typings) {
            SCOPED_TRACE(typed.toStdString());
            auto time = std::make_shared<std::optional<QTime>>();
            detach([](QPointer<QWidget> context, std::shared_ptr<std::optional<QTime>> out) -> QCoro::Task<> {
                *out = co_await pickReminderTime(context, QTime(9, 5));
            }(navigator, time));
            QTimeEdit *edit = nullptr;
            ASSERT_TRUE(processEventsUntil([&] { return (edit = navigator->findChild<QTimeEdit *>("reminder-time")); }));
            ASSERT_TRUE(processEventsUntil([&] { return edit->hasFocus(); }));
            for (QChar digit : typed) {
                const int key = digit.unicode() < 0x80 ? Qt::Key_0 + digit.digitValue() : digit.unicode();
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(digit));
                QApplication::sendEvent(QApplication::focusWidget(), &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(digit));
                QApplication::sendEvent(QApplication::focusWidget(), &release);
            }
            EXPECT_EQ(edit->time(), QTime(8, 2));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            ASSERT_TRUE(processEventsUntil([&] { return !navigator->findChild<QTimeEdit *>("reminder-time"); }));
        }
    }
    QLocale::setDefault(before);
}

TEST_F(ReminderControlsTest, TheSoundPickerSavesAnotherChoiceAndPreviewsEachTap)
{
    auto &values = static_cast<InMemorySecureStore &>(*secureStore()).values();
    auto picked = std::make_shared<std::optional<WindowsReminderSound>>();
    detach([](QPointer<QWidget> context, std::shared_ptr<std::optional<WindowsReminderSound>> out) -> QCoro::Task<> {
        *out = co_await chooseReminderSound(context, std::nullopt);
    }(navigator, picked));
    QListView *list = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (list = navigator->findChild<QListView *>("reminder-sounds")); }));
    EXPECT_EQ(list->model()->rowCount(), 22);
    EXPECT_EQ(list->size(), QSize(360, 420));
    const QModelIndex ring2 = list->model()->index(11, 0);
    EXPECT_EQ(ring2.data().toString(), QStringLiteral("Ring 2"));
    list->scrollTo(ring2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(ring2).center());
    ASSERT_TRUE(processEventsUntil([&] { return !facility->of("show").empty(); }));
    EXPECT_EQ(facility->of("show")[0].id, kSoundPreviewNotificationId);
    EXPECT_TRUE(facility->of("show")[0].xml.contains("Looping.Call2"));
    QTest::mouseClick(buttonWithText(navigator, QStringLiteral("Done")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return picked->has_value(); }));
    EXPECT_EQ(**picked, WindowsReminderSound::ring2);
    EXPECT_EQ(values["marlix_reminder_sound_windows"], "ring2");
    EXPECT_EQ(reminderSoundLabel(WindowsReminderSound::ring2, currentTexts()), QStringLiteral("Ring 2"));
}

} // namespace
} // namespace marlix
