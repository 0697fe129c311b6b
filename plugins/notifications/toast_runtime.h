/*
 * Declares hand-written binary views of the runtime's toast and XML interfaces. Each view derives
 * from IInspectable, has a static iid() and lists its methods in the runtime's slot order, so a
 * pointer obtained for that id can be called directly. The Windows form activates the classes
 * named by the constants below through an ActivationSource, moves between these views with as<>,
 * and checks each returned HRESULT with winrt::check. Beside them stand the seams that form is
 * built from. ToastRegistration ties toasts to the process, and makeToastNotifications takes a
 * registration, a clock and a fallback maker, so each of them can be replaced.
 */
#pragma once

// The runtime's toast notifications as the Windows form uses them: the manager's statics, the
// notifier, the history, toasts shown now and at an instant, their XML content, and the activator
// through which Windows hands over a clicked toast (also to a process it starts for it).

#include "notifications/notification_facility.h"

#include "winrt/winrt_base.h"

namespace marlix::notifications::toast {

// A name here must match the runtime class exactly, since activation looks the class up by this
// text.
inline constexpr const wchar_t *kToastNotificationManagerClass = L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr const wchar_t *kToastNotificationClass = L"Windows.UI.Notifications.ToastNotification";
inline constexpr const wchar_t *kScheduledToastNotificationClass = L"Windows.UI.Notifications.ScheduledToastNotification";
inline constexpr const wchar_t *kXmlDocumentClass = L"Windows.Data.Xml.Dom.XmlDocument";

// These are the values the notifier's get_Setting reports. Initialize treats only
// settingDisabledByManifest as toasts never showing. It keeps the notifier for the others,
// including the states disabled by the user or by policy.
enum NotificationSetting : INT32 {
    settingEnabled = 0,
    settingDisabledForApplication = 1,
    settingDisabledForUser = 2,
    settingDisabledByGroupPolicy = 3,
    settingDisabledByManifest = 4,
};

// Only its identity matters: loadXml fills it through IXmlDocumentIO and hands the pointer to the
// factories. No method may be called through this view until its slots are declared.
struct IXmlDocument : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
        return value;
    }
    // Its members are not used here: the document goes to the toast factories as a whole.
};

// The object made from kXmlDocumentClass is queried for both this view and IXmlDocument, and
// loadXml refuses it when either is missing.
struct IXmlDocumentIO : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable *settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable *file, IInspectable **operation) = 0;
};

// Here it is only created and queried for IToastNotification2. Its event and expiration methods
// take IUnknown and IInspectable pointers in place of the runtime's typed ones, so they keep their
// slots but are not fit for calling as declared.
struct IToastNotification : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown *handler, winrt::EventToken *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(winrt::EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IUnknown *handler, winrt::EventToken *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(winrt::EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Failed(IUnknown *handler, winrt::EventToken *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Failed(winrt::EventToken token) = 0;
};

// Show writes the id's text and the group "reminders" here. Cancel and cancelAll find the shown
// toast in the history by exactly this pair, so both must stay as show sets them.
struct IToastNotification2 : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x9dfb9fd1, 0x143a, 0x490e, {0x90, 0xbf, 0xb9, 0xfb, 0xa7, 0x13, 0x2d, 0xe7}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Tag(HSTRING *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Group(HSTRING *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SuppressPopup(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SuppressPopup(boolean *value) = 0;
};

struct IToastNotificationFactory : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument *content, IToastNotification **value) = 0;
};

struct IScheduledToastNotification : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x79f577f8, 0x0de7, 0x48cd, {0x97, 0x40, 0x9b, 0x37, 0x04, 0x90, 0xc8, 0x38}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DeliveryTime(winrt::DateTime *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SnoozeInterval(IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MaximumSnoozeCount(UINT32 *value) = 0;
    // Schedule sets the id through this view, and removeScheduled reads every scheduled toast's id
    // back and compares it as text, so id 42 is stored and matched as "42".
    virtual HRESULT STDMETHODCALLTYPE put_Id(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Id(HSTRING *value) = 0;
};

// Schedule queries this view optionally; when it is absent the toast is still added, identified in
// the schedule by its id alone.
struct IScheduledToastNotification2 : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0xa66ea09c, 0x31b4, 0x43b0, {0xb5, 0xdd, 0x7a, 0x40, 0xe8, 0x53, 0x63, 0xb1}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Tag(HSTRING *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Group(HSTRING *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SuppressPopup(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SuppressPopup(boolean *value) = 0;
};

struct IScheduledToastNotificationFactory : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0xe7bed191, 0x0bb9, 0x4189, {0x83, 0x94, 0x31, 0x76, 0x1b, 0x47, 0x6f, 0xd7}};
        return value;
    }
    // This is reached only for instants more than 1000 ms past the clock's now. With the clock at
    // 5000 ms, an instant of 5800 ms is shown at once, while one of 6001 ms is scheduled here.
    virtual HRESULT STDMETHODCALLTYPE CreateScheduledToastNotification(IXmlDocument *content,
                                                                       winrt::DateTime deliveryTime,
                                                                       IScheduledToastNotification **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateScheduledToastNotificationRecurring(IXmlDocument *content,
                                                                                winrt::DateTime deliveryTime,
                                                                                winrt::TimeSpan snoozeInterval,
                                                                                UINT32 maximumSnoozeCount,
                                                                                IScheduledToastNotification **value) = 0;
};

// IVectorView<ScheduledToastNotification>.
struct IScheduledToastList : IInspectable {
    // This is not a fixed constant: the id of this generic view is derived from its signature,
    // which names the element class and IScheduledToastNotification's id. It is computed once, on
    // first call.
    static const winrt::Iid &iid()
    {
        static const winrt::Iid value = winrt::parameterizedIid(winrt::genericSignature(
            winrt::kVectorViewGeneric,
            {winrt::runtimeClassSignature("Windows.UI.Notifications.ScheduledToastNotification",
                                          IScheduledToastNotification::iid())}));
        return value;
    }
    // RemoveScheduled reads the size and fetches each index, skipping entries whose fetch or id
    // fails. It removes the matches only after the loop, so the schedule does not change while it
    // is being indexed.
    virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, IScheduledToastNotification **item) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32 *size) = 0;
    virtual HRESULT STDMETHODCALLTYPE IndexOf(IScheduledToastNotification *item, UINT32 *index, boolean *found) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, IScheduledToastNotification **items,
                                              UINT32 *actual) = 0;
};

// Initialize creates it for the application id and keeps it only when registration succeeded and
// the setting is not settingDisabledByManifest. All showing and scheduling go through it.
struct IToastNotifier : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification *notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification *notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IScheduledToastNotification *scheduledToast) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IScheduledToastNotification *scheduledToast) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IScheduledToastList **value) = 0;
};

// Cancel uses RemoveGroupedTagWithId for one toast and cancelAll uses RemoveGroupWithId for the
// whole group, both with the setup's AppUserModelID.
struct IToastNotificationHistory : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x5caddc63, 0x01d3, 0x4c97, {0x98, 0x6f, 0x05, 0x33, 0x48, 0x3f, 0xee, 0x14}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING applicationId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group, HSTRING applicationId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTag(HSTRING tag, HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(HSTRING tag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING applicationId) = 0;
};

struct IToastNotificationManagerStatics : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier **value) = 0;
    // Initialize passes setup.appUserModelId here, the same id registerApp gives the process and
    // writes into the registry entry.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId, IToastNotifier **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(INT32 type, IXmlDocument **value) = 0;
};

// This view is optional: when the runtime lacks it, history_ stays null, and cancel and cancelAll
// only clear the schedule.
struct IToastNotificationManagerStatics2 : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x7ab93c52, 0x0e48, 0x4750, {0xba, 0x9d, 0x1a, 0x41, 0x13, 0x98, 0x18, 0x47}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory **value) = 0;
};

// What ties the toasts to this program outside the runtime: the process's AppUserModelID, its
// registration with the shell, and the activator that receives a clicked toast's arguments.
class ToastRegistration {
public:
    // The destructor is virtual because the Windows form owns the registration through
    // unique_ptr<ToastRegistration>. Destroying it runs the system registration's destructor,
    // which revokes the activator's class object.
    virtual ~ToastRegistration() = default;
    // Registers the app and its activator; `activated` runs on the UI thread with the launch
    // argument of every clicked toast from now on. False when toasts cannot reach this program.
    virtual bool registerApp(const NotificationSetup &setup, std::function<void(const QString &)> activated) = 0;
};

// The registration for this process: the explicit AppUserModelID, the app's entry and activator
// class under the user's registry classes, the Start-menu shortcut's properties, and the activator
// class object.
std::unique_ptr<ToastRegistration> systemToastRegistration();

// The toast form over the given runtime; `fallback` (made on first need) serves where toasts are
// unavailable.
using FallbackMaker = std::function<std::unique_ptr<NotificationFacility>()>;
// A null registration counts as unregistered. The fallback is made at most once, when initialize
// ends without a notifier, and from then on it receives every call.
std::unique_ptr<NotificationFacility> makeToastNotifications(winrt::ActivationSource activation,
                                                             std::unique_ptr<ToastRegistration> registration,
                                                             WallClock clock, FallbackMaker fallback);

// The notification area's balloon, the form where toasts are unavailable.
std::unique_ptr<NotificationFacility> makeTrayNotifications(WallClock clock);

} // namespace marlix::notifications::toast
