// The Windows fallback where the runtime's toasts are unavailable: the reminder's toast shown
// through the notification area's balloon, held until its instant by the same in-process
// scheduler as on Linux. A looping sound rings through the system's sound alias of
// the toast's audio element until the notification is clicked or dismissed; a click gives the
// launch argument back.

#include "notifications/notification_facility.h"
#include "notifications/toast_runtime.h"
#include "notifications/toast_content.h"
#include "notifications/toast_scheduler.h"

#include <QHash>
#include <QString>

#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <string>

namespace marlix::notifications {

namespace {

constexpr UINT kTrayMessage = WM_APP + 0x4D4E;
constexpr UINT kIconId = 1;
const wchar_t *const kWindowClass = L"MarlixNoteNotificationWindow";

void copyText(wchar_t *target, std::size_t capacity, const QString &text)
{
    const std::wstring wide = text.toStdWString();
    const std::size_t count = std::min(wide.size(), capacity - 1);
    std::wmemcpy(target, wide.data(), count);
    target[count] = L'\0';
}

class TrayNotifications final : public NotificationFacility {
public:
    explicit TrayNotifications(WallClock clock)
        : scheduler_(std::move(clock), [this](int id, const QString &xml) { show(id, xml); })
    {
    }

    ~TrayNotifications() override
    {
        stopSound();
        if (window_) {
            NOTIFYICONDATAW data = iconData();
            Shell_NotifyIconW(NIM_DELETE, &data);
            DestroyWindow(window_);
        }
    }

    void initialize(const NotificationSetup &setup) override
    {
        setup_ = setup;
        ensureWindow();
    }

    std::optional<QString> launchArgument() override { return std::nullopt; }

    void show(int id, const QString &toastXml) override
    {
        const auto content = readToastContent(toastXml);
        if (!content || !ensureWindow())
            return;
        NOTIFYICONDATAW data = iconData();
        data.uFlags = NIF_INFO;
        copyText(data.szInfoTitle, sizeof(data.szInfoTitle) / sizeof(wchar_t), content->title);
        copyText(data.szInfo, sizeof(data.szInfo) / sizeof(wchar_t), content->body);
        data.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
        // The system's own sound is off whenever this form plays the chosen one.
        if (content->silent || !content->soundName.isEmpty())
            data.dwInfoFlags |= NIIF_NOSOUND;
        if (!Shell_NotifyIconW(NIM_MODIFY, &data))
            return;
        shownId_ = id;
        shownLaunch_ = content->launch;
        playSound(*content);
    }

    void schedule(int id, const QString &toastXml, const QDateTime &at) override
    {
        scheduler_.schedule(id, toastXml, at.toMSecsSinceEpoch());
    }

    void cancel(int id) override
    {
        scheduler_.cancel(id);
        if (shownId_ == id)
            hideShown();
    }

    void cancelScheduled(int id) override { scheduler_.cancel(id); }

    void cancelAll() override
    {
        scheduler_.cancelAll();
        hideShown();
    }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            const auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto *self = reinterpret_cast<TrayNotifications *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == kTrayMessage) {
            switch (LOWORD(lParam)) {
            case NIN_BALLOONUSERCLICK:
                self->onClicked();
                return 0;
            case NIN_BALLOONHIDE:
            case NIN_BALLOONTIMEOUT:
                self->stopSound();
                return 0;
            default:
                break;
            }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    bool ensureWindow()
    {
        if (window_)
            return true;
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &TrayNotifications::windowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kWindowClass;
        RegisterClassExW(&windowClass);
        window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
        if (!window_)
            return false;
        NOTIFYICONDATAW data = iconData();
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = kTrayMessage;
        data.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
        if (!data.hIcon)
            data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
        copyText(data.szTip, sizeof(data.szTip) / sizeof(wchar_t), setup_.appName);
        Shell_NotifyIconW(NIM_ADD, &data);
        data.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &data);
        return true;
    }

    NOTIFYICONDATAW iconData() const
    {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window_;
        data.uID = kIconId;
        return data;
    }

    void playSound(const ToastContent &content)
    {
        stopSound();
        if (content.silent || content.soundName.isEmpty())
            return;
        soundAlias_ = (QStringLiteral("Notification.") + content.soundName).toStdWString();
        DWORD flags = SND_ALIAS | SND_ASYNC | SND_NODEFAULT;
        if (content.loops)
            flags |= SND_LOOP;
        PlaySoundW(soundAlias_.c_str(), nullptr, flags);
    }

    void stopSound() { PlaySoundW(nullptr, nullptr, 0); }

    void hideShown()
    {
        stopSound();
        if (!window_ || !shownId_)
            return;
        NOTIFYICONDATAW data = iconData();
        data.uFlags = NIF_INFO;
        data.szInfo[0] = L'\0';
        Shell_NotifyIconW(NIM_MODIFY, &data);
        shownId_.reset();
        shownLaunch_.clear();
    }

    void onClicked()
    {
        stopSound();
        const QString launch = shownLaunch_;
        shownId_.reset();
        shownLaunch_.clear();
        if (setup_.onTapped && !launch.isEmpty())
            setup_.onTapped(launch);
    }

    NotificationSetup setup_;
    ToastScheduler scheduler_;
    HWND window_ = nullptr;
    std::optional<int> shownId_;
    QString shownLaunch_;
    std::wstring soundAlias_;
};

} // namespace

std::unique_ptr<NotificationFacility> toast::makeTrayNotifications(WallClock clock)
{
    return std::make_unique<TrayNotifications>(std::move(clock));
}

} // namespace marlix::notifications
