// The Windows form of the notification facility: toasts of the runtime's ToastNotificationManager
// under the app's own AppUserModelID. A reminder waits in the system's schedule
// (ScheduledToastNotification), so it rings also when the app is not running; its id, as text, is
// the toast's tag in one group, by which it is removed again. A clicked toast reaches the app
// through the registered activator, which Windows also calls in a process it starts for the click.
// Where toasts are unavailable (no runtime, the app not known to the shell) the notification
// area's balloon serves instead.

#include "notifications/toast_runtime.h"

#include <QDateTime>

namespace marlix::notifications {

namespace toast {

namespace {

using winrt::ComPtr;
using winrt::HString;

// A toast due within this much is shown at once: the schedule refuses instants that have passed.
constexpr std::int64_t kShowNowWithinMs = 1000;

const wchar_t *const kGroup = L"reminders";

QString tagOf(int id)
{
    return QString::number(id);
}

class ToastNotifications final : public NotificationFacility {
public:
    ToastNotifications(winrt::ActivationSource activation, std::unique_ptr<ToastRegistration> registration,
                       WallClock clock, FallbackMaker fallback)
        : activation_(std::move(activation)),
          registration_(std::move(registration)),
          clock_(std::move(clock)),
          makeFallback_(std::move(fallback)),
          alive_(std::make_shared<ToastNotifications *>(this))
    {
    }

    void initialize(const NotificationSetup &setup) override
    {
        setup_ = setup;
        initializing_ = true;
        try {
            std::weak_ptr<ToastNotifications *> weak = alive_;
            const bool registered = registration_ && registration_->registerApp(setup, [weak](const QString &launch) {
                if (auto self = weak.lock())
                    (*self)->onActivated(launch);
            });
            auto statics = winrt::activationFactory<IToastNotificationManagerStatics>(activation_,
                                                                                      kToastNotificationManagerClass);
            ComPtr<IToastNotifier> notifier;
            winrt::check(statics->CreateToastNotifierWithId(HString(setup.appUserModelId).get(), notifier.put()),
                         "CreateToastNotifierWithId");
            NotificationSetting setting = settingDisabledByManifest;
            winrt::check(notifier->get_Setting(&setting), "get_Setting");
            // Turned off by the user or by policy: toasts still work, and stay unseen as asked.
            // Unknown to the shell: toasts would never show.
            if (registered && setting != settingDisabledByManifest) {
                notifier_ = notifier;
                if (auto statics2 = statics.as<IToastNotificationManagerStatics2>())
                    statics2->get_History(history_.put());
            }
        } catch (const std::exception &) {
        }
        initializing_ = false;
        if (!notifier_)
            useFallback();
    }

    std::optional<QString> launchArgument() override
    {
        if (fallback_ && !startLaunch_)
            return fallback_->launchArgument();
        return std::exchange(startLaunch_, std::nullopt);
    }

    void show(int id, const QString &toastXml) override
    {
        if (fallback_)
            return fallback_->show(id, toastXml);
        if (!notifier_)
            return;
        try {
            auto content = loadXml(toastXml);
            auto factory = winrt::activationFactory<IToastNotificationFactory>(activation_, kToastNotificationClass);
            ComPtr<IToastNotification> notification;
            winrt::check(factory->CreateToastNotification(content.get(), notification.put()), "CreateToastNotification");
            auto tagged = notification.as<IToastNotification2>();
            if (!tagged)
                throw winrt::WinRtError(E_NOINTERFACE, "IToastNotification2");
            winrt::check(tagged->put_Tag(HString(tagOf(id)).get()), "put_Tag");
            winrt::check(tagged->put_Group(HString(kGroup).get()), "put_Group");
            winrt::check(notifier_->Show(notification.get()), "Show");
        } catch (const std::exception &) {
        }
    }

    void schedule(int id, const QString &toastXml, const QDateTime &at) override
    {
        if (fallback_)
            return fallback_->schedule(id, toastXml, at);
        if (!notifier_)
            return;
        removeScheduled(id);
        const std::int64_t atMs = at.toMSecsSinceEpoch();
        if (atMs <= clock_() + kShowNowWithinMs) {
            show(id, toastXml);
            return;
        }
        try {
            auto content = loadXml(toastXml);
            auto factory = winrt::activationFactory<IScheduledToastNotificationFactory>(
                activation_, kScheduledToastNotificationClass);
            ComPtr<IScheduledToastNotification> scheduled;
            winrt::check(factory->CreateScheduledToastNotification(content.get(), winrt::dateTimeFromMsSinceEpoch(atMs),
                                                                   scheduled.put()),
                         "CreateScheduledToastNotification");
            const HString tag(tagOf(id));
            winrt::check(scheduled->put_Id(tag.get()), "put_Id");
            // Once it has fired it is in the history under the same tag and group.
            if (auto tagged = scheduled.as<IScheduledToastNotification2>()) {
                winrt::check(tagged->put_Tag(tag.get()), "put_Tag");
                winrt::check(tagged->put_Group(HString(kGroup).get()), "put_Group");
            }
            winrt::check(notifier_->AddToSchedule(scheduled.get()), "AddToSchedule");
        } catch (const std::exception &) {
        }
    }

    void cancel(int id) override
    {
        if (fallback_)
            return fallback_->cancel(id);
        removeScheduled(id);
        if (!history_)
            return;
        history_->RemoveGroupedTagWithId(HString(tagOf(id)).get(), HString(kGroup).get(),
                                         HString(setup_.appUserModelId).get());
    }

    void cancelScheduled(int id) override
    {
        if (fallback_)
            return fallback_->cancelScheduled(id);
        removeScheduled(id);
    }

    void cancelAll() override
    {
        if (fallback_)
            return fallback_->cancelAll();
        removeScheduled(std::nullopt);
        if (history_)
            history_->RemoveGroupWithId(HString(kGroup).get(), HString(setup_.appUserModelId).get());
    }

private:
    ComPtr<IXmlDocument> loadXml(const QString &xml)
    {
        auto instance = winrt::activateInstance(activation_, kXmlDocumentClass);
        auto io = instance.as<IXmlDocumentIO>();
        auto document = instance.as<IXmlDocument>();
        if (!io || !document)
            throw winrt::WinRtError(E_NOINTERFACE, "XmlDocument");
        winrt::check(io->LoadXml(HString(xml).get()), "LoadXml");
        return document;
    }

    // Takes the toast `id` (or every one of ours) out of the schedule.
    void removeScheduled(std::optional<int> id)
    {
        if (!notifier_)
            return;
        try {
            ComPtr<IScheduledToastList> list;
            winrt::check(notifier_->GetScheduledToastNotifications(list.put()), "GetScheduledToastNotifications");
            UINT32 size = 0;
            winrt::check(list ? list->get_Size(&size) : E_POINTER, "get_Size");
            std::vector<ComPtr<IScheduledToastNotification>> matches;
            const QString wanted = id ? tagOf(*id) : QString();
            for (UINT32 i = 0; i < size; ++i) {
                ComPtr<IScheduledToastNotification> item;
                if (FAILED(list->GetAt(i, item.put())) || !item)
                    continue;
                HString itemId;
                if (FAILED(item->get_Id(itemId.put())))
                    continue;
                if (!id || itemId.toQString() == wanted)
                    matches.push_back(item);
            }
            for (const auto &item : matches)
                notifier_->RemoveFromSchedule(item.get());
        } catch (const std::exception &) {
        }
    }

    void onActivated(const QString &launch)
    {
        if (launch.isEmpty())
            return;
        // A click that started this process arrives while it registers: it is the launch argument.
        if (initializing_) {
            if (!startLaunch_)
                startLaunch_ = launch;
            return;
        }
        if (setup_.onTapped)
            setup_.onTapped(launch);
    }

    void useFallback()
    {
        if (fallback_ || !makeFallback_)
            return;
        fallback_ = makeFallback_();
        if (fallback_)
            fallback_->initialize(setup_);
    }

    winrt::ActivationSource activation_;
    std::unique_ptr<ToastRegistration> registration_;
    WallClock clock_;
    FallbackMaker makeFallback_;
    std::shared_ptr<ToastNotifications *> alive_;
    NotificationSetup setup_;
    bool initializing_ = false;
    std::optional<QString> startLaunch_;
    ComPtr<IToastNotifier> notifier_;
    ComPtr<IToastNotificationHistory> history_;
    std::unique_ptr<NotificationFacility> fallback_;
};

} // namespace

std::unique_ptr<NotificationFacility> makeToastNotifications(winrt::ActivationSource activation,
                                                             std::unique_ptr<ToastRegistration> registration,
                                                             WallClock clock, FallbackMaker fallback)
{
    return std::make_unique<ToastNotifications>(std::move(activation), std::move(registration), std::move(clock),
                                                std::move(fallback));
}

} // namespace toast

std::unique_ptr<NotificationFacility> makeSystemNotificationFacility(WallClock clock)
{
    return toast::makeToastNotifications(winrt::systemActivation(), toast::systemToastRegistration(), clock,
                                         [clock] { return toast::makeTrayNotifications(clock); });
}

} // namespace marlix::notifications
