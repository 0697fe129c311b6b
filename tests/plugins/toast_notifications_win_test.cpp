// The notification facility's Windows form: toasts of the runtime's ToastNotificationManager,
// faked (Wine has none): a reminder scheduled, replaced, removed, clicked while the app runs and
// clicked to start it, and the balloon used only where toasts are unavailable.
#include "fake_winrt.h"
#include "notifications/toast_runtime.h"
#include "workspace/reminders/recording_facility.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace marlix;
using namespace marlix::notifications;
using namespace marlix::notifications::toast;
using marlix::test::FakeActivation;
using marlix::test::RecordingFacility;
using winrt::ComPtr;
using winrt::HString;

namespace {

// Fakes stand in for the runtime's toast classes so the Windows notification facility can run
// without them. The Fixture registers factory objects by class name with a FakeActivation; the
// facility built by start() gets its XML documents, toasts and scheduled toasts from those
// factories and hands them to the one FakeNotifier and FakeHistory the FakeManager owns, where the
// tests read them back. FakeRegistration shares its State with the test, so the test can fire
// clicks after start or during registration. Anything a test scripts, such as the notifier's
// setting or a removed class, must be set before start(), except where a test means to change the
// runtime under a running facility.
const QString kAppId = QStringLiteral("MarlixApp.MarlixNote");
// Handed to the facility as toast content; the fakes keep it verbatim, so tests compare stored
// text with this constant directly.
const QString kXml = QStringLiteral("<toast launch=\"note-1\" scenario=\"reminder\"><visual><binding template=\"ToastGeneric\">"
                                    "<text>Reminder — Marlix Note</text><text>Open the app</text></binding></visual>"
                                    "<audio silent=\"true\"/></toast>");
// The facility's clock always answers this value, so delivery times in the tests are offsets from
// it: 500 ms ahead is shown at once, 60 000 ms ahead goes to the schedule.
constexpr std::int64_t kNowMs = 1'800'000'000'000;

// Keeps whatever text it is loaded with; text not starting with '<' makes LoadXml fail, which is
// how the "not xml" test makes a toast impossible to build.
class FakeXml final : public winrt::ComObject<IXmlDocument, IXmlDocumentIO> {
public:
    QString text;
    HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override
    {
        text = HString::text(xml);
        return text.startsWith(QLatin1Char('<')) ? S_OK : HRESULT(0xC00CE556L); // the parser's error
    }
    HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, IInspectable *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable *, IInspectable **) override { return E_NOTIMPL; }
};

// The cast holds only because FakeXmlClass is the sole XML factory the Fixture registers, so every
// document reaching the toast factories is a FakeXml.
QString textOf(IXmlDocument *content)
{
    return static_cast<FakeXml *>(content)->text;
}

// Each activation makes a new FakeXml; detach hands the caller the one reference, so the factory
// keeps none.
class FakeXmlClass final : public winrt::ComObject<IActivationFactory> {
public:
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable **instance) override
    {
        *instance = static_cast<IXmlDocument *>(winrt::makeComObject<FakeXml>().detach());
        return S_OK;
    }
};

// The tag and group every kind of toast carries.
struct Tagged {
    QString tag, group;
    // The comma expression stores the text and then yields S_OK as the call's result.
    HRESULT STDMETHODCALLTYPE setTag(HSTRING value) { return tag = HString::text(value), S_OK; }
    HRESULT STDMETHODCALLTYPE setGroup(HSTRING value) { return group = HString::text(value), S_OK; }
};

// Only Tag and Group are recorded; every other member fails with E_NOTIMPL, so a facility
// depending on them would see failures here.
class FakeToast final : public winrt::ComObject<IToastNotification, IToastNotification2> {
public:
    QString xml;
    Tagged tagged;

    HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown *, winrt::EventToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_Dismissed(winrt::EventToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Activated(IUnknown *, winrt::EventToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_Activated(winrt::EventToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Failed(IUnknown *, winrt::EventToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_Failed(winrt::EventToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) override { return tagged.setTag(value); }
    HRESULT STDMETHODCALLTYPE get_Tag(HSTRING *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) override { return tagged.setGroup(value); }
    HRESULT STDMETHODCALLTYPE get_Group(HSTRING *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_SuppressPopup(boolean) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SuppressPopup(boolean *) override { return E_NOTIMPL; }
};

class FakeToastClass final : public winrt::ComObject<IToastNotificationFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument *content, IToastNotification **value) override
    {
        auto toast = winrt::makeComObject<FakeToast>();
        // The XML text is copied when the toast is made, so later changes to the document do not
        // reach the test's comparison.
        toast->xml = textOf(content);
        *value = toast.detach();
        return S_OK;
    }
};

// Besides tag and group, the id and delivery time are stored and can be read back, so entries
// taken from the schedule can be matched by id.
class FakeScheduled final : public winrt::ComObject<IScheduledToastNotification, IScheduledToastNotification2> {
public:
    QString xml, id;
    winrt::DateTime delivery{0};
    Tagged tagged;

    HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DeliveryTime(winrt::DateTime *value) override { return *value = delivery, S_OK; }
    HRESULT STDMETHODCALLTYPE get_SnoozeInterval(IInspectable **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MaximumSnoozeCount(UINT32 *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Id(HSTRING value) override { return id = HString::text(value), S_OK; }
    HRESULT STDMETHODCALLTYPE get_Id(HSTRING *value) override
    {
        *value = nullptr;
        return WindowsCreateString(reinterpret_cast<const wchar_t *>(id.utf16()), UINT32(id.size()), value);
    }
    HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) override { return tagged.setTag(value); }
    HRESULT STDMETHODCALLTYPE get_Tag(HSTRING *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) override { return tagged.setGroup(value); }
    HRESULT STDMETHODCALLTYPE get_Group(HSTRING *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_SuppressPopup(boolean) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SuppressPopup(boolean *) override { return E_NOTIMPL; }
};

class FakeScheduledClass final : public winrt::ComObject<IScheduledToastNotificationFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateScheduledToastNotification(IXmlDocument *content, winrt::DateTime delivery,
                                                               IScheduledToastNotification **value) override
    {
        auto toast = winrt::makeComObject<FakeScheduled>();
        toast->xml = textOf(content);
        // Stored as given; the facility's conversion from milliseconds to runtime ticks is what
        // the first test checks.
        toast->delivery = delivery;
        *value = toast.detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateScheduledToastNotificationRecurring(IXmlDocument *, winrt::DateTime,
                                                                        winrt::TimeSpan, UINT32,
                                                                        IScheduledToastNotification **) override
    {
        return E_NOTIMPL;
    }
};

// A snapshot of the schedule, as the runtime hands it out.
class FakeScheduleList final : public winrt::ComObject<IScheduledToastList> {
public:
    // Filled by copying the notifier's pointer vector, so the list keeps its entries even if the
    // notifier's schedule changes after it was handed out.
    std::vector<ComPtr<FakeScheduled>> items;
    HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, IScheduledToastNotification **item) override
    {
        if (index >= items.size())
            return HRESULT(0x8000000BL); // E_BOUNDS
        *item = ComPtr<IScheduledToastNotification>::share(items[index].get()).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Size(UINT32 *size) override { return *size = UINT32(items.size()), S_OK; }
    HRESULT STDMETHODCALLTYPE IndexOf(IScheduledToastNotification *, UINT32 *, boolean *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMany(UINT32, UINT32, IScheduledToastNotification **, UINT32 *) override
    {
        return E_NOTIMPL;
    }
};

class FakeNotifier final : public winrt::ComObject<IToastNotifier> {
public:
    // Tests set these before start() to choose whether toasts are usable; get_Setting writes
    // setting but returns settingError as its result.
    NotificationSetting setting = settingEnabled;
    HRESULT settingError = S_OK;
    std::vector<ComPtr<FakeToast>> shown;
    std::vector<ComPtr<FakeScheduled>> schedule;

    HRESULT STDMETHODCALLTYPE Show(IToastNotification *notification) override
    {
        // The cast is valid because FakeToastClass makes every toast the facility can show.
        shown.push_back(ComPtr<FakeToast>::share(static_cast<FakeToast *>(notification)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Hide(IToastNotification *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting *value) override
    {
        *value = setting;
        return settingError;
    }
    HRESULT STDMETHODCALLTYPE AddToSchedule(IScheduledToastNotification *toast) override
    {
        schedule.push_back(ComPtr<FakeScheduled>::share(static_cast<FakeScheduled *>(toast)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IScheduledToastNotification *toast) override
    {
        // Entries are matched by pointer identity, so only the same object, such as one got from
        // GetScheduledToastNotifications, removes an entry; anything else is ignored and still
        // reports S_OK.
        std::erase_if(schedule, [toast](const auto &item) {
            return static_cast<IScheduledToastNotification *>(item.get()) == toast;
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IScheduledToastList **value) override
    {
        auto list = winrt::makeComObject<FakeScheduleList>();
        list->items = schedule;
        *value = list.detach();
        return S_OK;
    }
};

class FakeHistory final : public winrt::ComObject<IToastNotificationHistory> {
public:
    // Each call appends one entry, joined with '/', so a test sees both the order and the
    // arguments of removals.
    QStringList removed; // "tag/group/app" or "group/app"
    HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING app) override
    {
        removed << HString::text(group) + u'/' + HString::text(app);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group, HSTRING app) override
    {
        removed << HString::text(tag) + u'/' + HString::text(group) + u'/' + HString::text(app);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveGroupedTag(HSTRING, HSTRING) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Remove(HSTRING) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING) override { return E_NOTIMPL; }
};

// Every CreateToastNotifierWithId returns the same notifier and get_History the same history, so
// all calls of one facility land in one place; the app id of the last notifier request is kept.
class FakeManager final
    : public winrt::ComObject<IToastNotificationManagerStatics, IToastNotificationManagerStatics2> {
public:
    ComPtr<FakeNotifier> notifier = winrt::makeComObject<FakeNotifier>();
    ComPtr<FakeHistory> history = winrt::makeComObject<FakeHistory>();
    QString appId;

    HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING app, IToastNotifier **value) override
    {
        appId = HString::text(app);
        *value = ComPtr<IToastNotifier>::share(notifier.get()).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTemplateContent(INT32, IXmlDocument **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory **value) override
    {
        *value = ComPtr<IToastNotificationHistory>::share(history.get()).detach();
        return S_OK;
    }
};

class FakeRegistration final : public ToastRegistration {
public:
    // Shared with the test through a shared_ptr: registered is what registerApp answers, and
    // activated is kept so the test can fire clicks after registration.
    struct State {
        bool registered = true;
        std::optional<QString> clickDuringRegistration;
        NotificationSetup setup;
        std::function<void(const QString &)> activated;
    };
    explicit FakeRegistration(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool registerApp(const NotificationSetup &setup, std::function<void(const QString &)> activated) override
    {
        state_->setup = setup;
        state_->activated = std::move(activated);
        // A click set before start() is delivered inside registerApp, before the facility's setup
        // finishes, which models a click that launched the app.
        if (state_->clickDuringRegistration)
            state_->activated(*state_->clickDuringRegistration);
        return state_->registered;
    }

private:
    std::shared_ptr<State> state_;
};

struct Fixture {
    FakeActivation activation;
    ComPtr<FakeManager> manager = winrt::makeComObject<FakeManager>();
    std::shared_ptr<FakeRegistration::State> registration = std::make_shared<FakeRegistration::State>();
    // Non-null only once the facility has called its fallback factory; the facility owns the
    // object, this is just a view for checks.
    RecordingFacility *fallback = nullptr;
    QStringList tapped;
    std::unique_ptr<NotificationFacility> facility;

    Fixture()
    {
        // All four classes are registered up front; a test drops one with activation.remove to
        // model a runtime without it, before or after start().
        activation.add(kToastNotificationManagerClass, manager.as<IInspectable>(winrt::kIInspectable));
        activation.add(kXmlDocumentClass, winrt::makeComObject<FakeXmlClass>().as<IInspectable>(winrt::kIInspectable));
        activation.add(kToastNotificationClass,
                       winrt::makeComObject<FakeToastClass>().as<IInspectable>(winrt::kIInspectable));
        activation.add(kScheduledToastNotificationClass,
                       winrt::makeComObject<FakeScheduledClass>().as<IInspectable>(winrt::kIInspectable));
    }

    NotificationFacility &start()
    {
        facility = makeToastNotifications(
            activation.source(), std::make_unique<FakeRegistration>(registration), [] { return kNowMs; },
            [this]() -> std::unique_ptr<NotificationFacility> {
                auto recording = std::make_unique<RecordingFacility>();
                fallback = recording.get();
                return recording;
            });
        NotificationSetup setup;
        setup.appName = QStringLiteral("Marlix Note");
        setup.appUserModelId = kAppId;
        setup.activatorGuid = QStringLiteral("6f1c2a47-8e0b-4b2d-9a51-3c7d5e9f0a12");
        // Every tap the facility passes on is appended, so tests check both which launch strings
        // arrived and how many.
        setup.onTapped = [this](const QString &launch) { tapped << launch; };
        facility->initialize(setup);
        return *facility;
    }
    FakeNotifier &notifier() { return *manager->notifier.get(); }
};

// Reminder times are given in UTC so the tick conversion is independent of the local zone.
QDateTime utc(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

TEST(ToastsWindows, AReminderWaitsInTheSystemScheduleUnderItsId)
{
    Fixture f;
    auto &toasts = f.start();
    EXPECT_EQ(f.manager->appId, kAppId);
    EXPECT_EQ(f.registration->setup.activatorGuid, QStringLiteral("6f1c2a47-8e0b-4b2d-9a51-3c7d5e9f0a12"));
    // One hour ahead of the fixed clock, far enough to be scheduled rather than shown.
    const std::int64_t at = kNowMs + 3'600'000;
    toasts.schedule(1234567, kXml, utc(at));
    ASSERT_EQ(f.notifier().schedule.size(), 1u);
    const auto &scheduled = *f.notifier().schedule.front().get();
    EXPECT_EQ(scheduled.xml, kXml);
    EXPECT_EQ(scheduled.id, QStringLiteral("1234567"));
    EXPECT_EQ(scheduled.tagged.tag, QStringLiteral("1234567"));
    // After the group, delivery is checked in 100 ns ticks: at = 1 800 003 600 000 ms plus the 11
    // 644 473 600 000 ms between 1601 and 1970 gives 13 444 477 200 000 ms, times 10 000 = 134 444
    // 772 000 000 000.
    EXPECT_EQ(scheduled.tagged.group, QStringLiteral("reminders"));
    // 100 ns steps since 1601-01-01 UTC.
    EXPECT_EQ(scheduled.delivery.UniversalTime, (at + 11'644'473'600'000) * 10'000);
    EXPECT_TRUE(f.notifier().shown.empty());
    EXPECT_EQ(f.fallback, nullptr);

    // The same id again replaces it.
    toasts.schedule(1234567, kXml, utc(at + 60'000));
    // Rescheduling 1234567 must not add a second entry: the front entry keeps that id with the
    // later time, and 42 is appended behind it.
    toasts.schedule(42, kXml, utc(at));
    ASSERT_EQ(f.notifier().schedule.size(), 2u);
    EXPECT_EQ(f.notifier().schedule.front()->id, QStringLiteral("1234567"));
    EXPECT_EQ(f.notifier().schedule.front()->delivery.UniversalTime, (at + 60'000 + 11'644'473'600'000) * 10'000);
}

TEST(ToastsWindows, AToastDueNowIsShownAtOnce)
{
    Fixture f;
    auto &toasts = f.start();
    // Only 500 ms ahead, so it counts as due and is shown at once, before the immediate toast with
    // id 1.
    toasts.schedule(9, kXml, utc(kNowMs + 500));
    toasts.show(1, kXml);
    EXPECT_TRUE(f.notifier().schedule.empty());
    ASSERT_EQ(f.notifier().shown.size(), 2u);
    EXPECT_EQ(f.notifier().shown[0]->xml, kXml);
    EXPECT_EQ(f.notifier().shown[0]->tagged.tag, QStringLiteral("9"));
    EXPECT_EQ(f.notifier().shown[1]->tagged.tag, QStringLiteral("1"));
    EXPECT_EQ(f.notifier().shown[1]->tagged.group, QStringLiteral("reminders"));
}

TEST(ToastsWindows, RemovalTakesTheToastFromTheScheduleAndTheActionCentre)
{
    Fixture f;
    auto &toasts = f.start();
    toasts.schedule(1, kXml, utc(kNowMs + 60'000));
    toasts.schedule(2, kXml, utc(kNowMs + 60'000));
    toasts.schedule(3, kXml, utc(kNowMs + 60'000));

    // Cancelling one reminder removes its waiting entry and also asks history to remove a shown
    // toast by tag, group and app id.
    toasts.cancel(2);
    ASSERT_EQ(f.notifier().schedule.size(), 2u);
    EXPECT_EQ(f.manager->history->removed, QStringList{QStringLiteral("2/reminders/MarlixApp.MarlixNote")});

    // Dropping only the waiting one leaves a fired toast where it is.
    toasts.cancelScheduled(1);
    ASSERT_EQ(f.notifier().schedule.size(), 1u);
    EXPECT_EQ(f.notifier().schedule.front()->id, QStringLiteral("3"));
    EXPECT_EQ(f.manager->history->removed.size(), 1);

    // cancelAll empties the schedule and removes the whole reminders group of this app from
    // history.
    toasts.cancelAll();
    EXPECT_TRUE(f.notifier().schedule.empty());
    EXPECT_EQ(f.manager->history->removed.last(), QStringLiteral("reminders/MarlixApp.MarlixNote"));
}

TEST(ToastsWindows, AClickWhileRunningGoesToTheTapHandler)
{
    Fixture f;
    auto &toasts = f.start();
    // Without a click during registration there is no launch argument.
    EXPECT_EQ(toasts.launchArgument(), std::nullopt);
    f.registration->activated(QStringLiteral("a3f0c1de-note"));
    // A click with an empty launch string is not passed to the tap handler, so only one entry
    // arrives.
    f.registration->activated(QString()); // a click with no note
    EXPECT_EQ(f.tapped, QStringList{QStringLiteral("a3f0c1de-note")});
}

TEST(ToastsWindows, AClickThatStartedTheAppIsItsLaunchArgument)
{
    Fixture f;
    // Set before start() so the click arrives during registration and becomes the launch argument
    // instead of a tap.
    f.registration->clickDuringRegistration = QStringLiteral("cold-note");
    auto &toasts = f.start();
    EXPECT_TRUE(f.tapped.isEmpty());
    EXPECT_EQ(toasts.launchArgument(), QStringLiteral("cold-note"));
    // Asked once; later clicks are taps.
    EXPECT_EQ(toasts.launchArgument(), std::nullopt);
    f.registration->activated(QStringLiteral("warm-note"));
    EXPECT_EQ(f.tapped, QStringList{QStringLiteral("warm-note")});
}

TEST(ToastsWindows, TheBalloonServesOnlyWhereToastsAreUnavailable)
{
    struct Row {
        const char *name;
        std::function<void(Fixture &)> script;
        bool balloon;
    };
    // Toasts turned off by the user or by policy keep the toast path, since the user can turn them
    // back on; only a missing or unusable toast runtime switches to the balloon.
    const Row rows[] = {
        {"toasts work", [](Fixture &) {}, false},
        {"the user turned them off", [](Fixture &f) { f.notifier().setting = settingDisabledForUser; }, false},
        {"turned off by policy", [](Fixture &f) { f.notifier().setting = settingDisabledByGroupPolicy; }, false},
        {"the app is unknown to the shell", [](Fixture &f) { f.notifier().setting = settingDisabledByManifest; },
         true},
        {"the setting cannot be read", [](Fixture &f) { f.notifier().settingError = HRESULT(0x80070490L); }, true},
        {"the app could not be registered", [](Fixture &f) { f.registration->registered = false; }, true},
        {"no toast runtime", [](Fixture &f) { f.activation.remove(kToastNotificationManagerClass); }, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        row.script(f);
        auto &toasts = f.start();
        // The same two calls run in every row, so the fallback's record shows the facility passed
        // them on rather than using the notifier.
        toasts.schedule(5, kXml, utc(kNowMs + 60'000));
        toasts.cancel(6);
        EXPECT_EQ(f.fallback != nullptr, row.balloon);
        if (row.balloon) {
            // The fallback also receives the initialize call with the same setup, before the
            // schedule and cancel.
            EXPECT_EQ(f.fallback->kinds(),
                      (QStringList{QStringLiteral("init"), QStringLiteral("schedule"), QStringLiteral("cancel")}));
            EXPECT_EQ(f.fallback->setup.appUserModelId, kAppId);
            EXPECT_TRUE(f.notifier().schedule.empty());
        } else {
            EXPECT_EQ(f.notifier().schedule.size(), 1u);
        }
    }
}

TEST(ToastsWindows, AToastThatCannotBeBuiltIsQuietlyNotShown)
{
    Fixture f;
    auto &toasts = f.start();
    // Text the fake parser rejects makes both schedule and show drop the toast without touching
    // the notifier.
    toasts.schedule(5, QStringLiteral("not xml"), utc(kNowMs + 60'000));
    toasts.show(6, QStringLiteral("not xml"));
    // Removed after start, so the scheduled toast class is looked up when scheduling, not once at
    // start; its absence also does not switch to the balloon.
    f.activation.remove(kScheduledToastNotificationClass);
    toasts.schedule(7, kXml, utc(kNowMs + 60'000));
    EXPECT_TRUE(f.notifier().schedule.empty());
    EXPECT_TRUE(f.notifier().shown.empty());
    EXPECT_EQ(f.fallback, nullptr);
}
