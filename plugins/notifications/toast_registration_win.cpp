// How toasts find this program: the process's explicit AppUserModelID; the app's entry under the
// user's registry classes (display name and activator class), the activator's local server (this
// program, which Windows starts for a click when it is not running); the installer's Start-menu
// shortcut carrying the same id and activator; and the activator's class object, registered while
// the process runs, which hands the click's launch argument to the UI thread.

#include "notifications/toast_runtime.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <string>

namespace marlix::notifications::toast {

namespace {

using winrt::ComPtr;

struct NotificationUserInputData {
    LPCWSTR Key;
    LPCWSTR Value;
};

// Windows calls this activator interface for a clicked toast. Activate must stay the first method
// after IUnknown's, since callers reach it by its vtable slot.
struct INotificationActivationCallback : IUnknown {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x53e31837, 0x6600, 0x4a81, {0x93, 0x95, 0x75, 0xcf, 0xfe, 0x74, 0x6f, 0x94}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE Activate(LPCWSTR appUserModelId, LPCWSTR invokedArgs,
                                               const NotificationUserInputData *data, ULONG count) = 0;
};

// Adds to IClassFactory the static iid() that the other interfaces here declare, so the factory is
// built the same way as the callback.
struct ClassFactory : IClassFactory {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x00000001, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
        return value;
    }
};

// The shell's property keys of a shortcut (System.AppUserModel.ID, .ToastActivatorCLSID).
const PROPERTYKEY kAppUserModelIdKey{{0x9f4c2855, 0x9f79, 0x4b39, {0xa8, 0xd0, 0xe1, 0xd4, 0x2d, 0xe1, 0xd5, 0xf3}}, 5};
const PROPERTYKEY kToastActivatorKey{{0x9f4c2855, 0x9f79, 0x4b39, {0xa8, 0xd0, 0xe1, 0xd4, 0x2d, 0xe1, 0xd5, 0xf3}}, 26};
const CLSID kShellLink{0x00021401, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using Activated = std::function<void(const QString &)>;

// One of these objects is made per activation request. It only forwards the launch argument,
// ignoring the app id and any user input.
class ActivationCallback final : public winrt::AgileComObject<INotificationActivationCallback> {
public:
    explicit ActivationCallback(std::shared_ptr<Activated> activated) : activated_(std::move(activated)) {}

    HRESULT STDMETHODCALLTYPE Activate(LPCWSTR, LPCWSTR invokedArgs, const NotificationUserInputData *,
                                       ULONG) override
    {
        // A null argument becomes an empty text, which the Windows form's onActivated drops.
        const QString launch = invokedArgs ? QString::fromWCharArray(invokedArgs) : QString();
        // COM may call from one of its own threads.
        if (auto *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [activated = activated_, launch] { (*activated)(launch); }, Qt::QueuedConnection);
        return S_OK;
    }

private:
    // This function is shared with the factory and with each callback it makes, and copied into
    // every queued call, so it lives as long as any of them.
    std::shared_ptr<Activated> activated_;
};

// This is the class object registered for the activator class; COM calls CreateInstance on it when
// that class is requested.
class ActivatorFactory final : public winrt::AgileComObject<ClassFactory> {
public:
    explicit ActivatorFactory(std::shared_ptr<Activated> activated) : activated_(std::move(activated)) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Each request gets a new callback sharing the one function, and the result of
        // QueryInterface for the requested interface is returned as is.
        auto callback = winrt::makeComObject<ActivationCallback>(activated_);
        return callback->QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    std::shared_ptr<Activated> activated_;
};

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

bool setRegistryText(const std::wstring &key, const wchar_t *name, const std::wstring &value)
{
    // The length in bytes includes the terminating null: "abc" gives (3 + 1) × 2 = 8 bytes.
    const auto bytes = DWORD((value.size() + 1) * sizeof(wchar_t));
    // Writes go under the current user only. RegSetKeyValueW creates the subkey when missing, and
    // a null name sets the key's default value.
    return RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, REG_SZ, value.c_str(), bytes) == ERROR_SUCCESS;
}

std::wstring modulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    // GetModuleFileNameW returns the buffer size when it truncates, so the buffer doubles, 260,
    // 520, 1040 characters and so on, until the length is smaller. Zero means failure and gives an
    // empty path.
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Property values the shell frees with PropVariantClear (empty when out of memory).
PROPVARIANT textValue(const std::wstring &text)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    const auto bytes = (text.size() + 1) * sizeof(wchar_t);
    // The copy includes the terminating null. When allocation fails, vt stays VT_EMPTY, which
    // markShortcut checks before storing.
    if (auto *copy = static_cast<wchar_t *>(CoTaskMemAlloc(bytes))) {
        std::memcpy(copy, text.c_str(), bytes);
        value.vt = VT_LPWSTR;
        value.pwszVal = copy;
    }
    return value;
}

PROPVARIANT clsidValue(const CLSID &clsid)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    if (auto *copy = static_cast<CLSID *>(CoTaskMemAlloc(sizeof(CLSID)))) {
        *copy = clsid;
        value.vt = VT_CLSID;
        value.puuid = copy;
    }
    return value;
}

// The installer's shortcut, when it starts this very program, gets the id and the activator.
void markShortcut(const NotificationSetup &setup, const std::wstring &exe, const CLSID &activator)
{
    PWSTR programs = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &programs)))
        return;
    const std::wstring name = wide(setup.appName);
    // This is the installer's location: for an app named App it is <Programs>\App\App.lnk, and no
    // shortcut there means nothing to mark.
    const std::wstring link = std::wstring(programs) + L"\\" + name + L"\\" + name + L".lnk";
    CoTaskMemFree(programs);
    if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;

    ComPtr<IShellLinkW> shortcut;
    if (FAILED(CoCreateInstance(kShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shortcut.putVoid())))
        return;
    ComPtr<IPersistFile> file;
    if (FAILED(shortcut->QueryInterface(IID_IPersistFile, file.putVoid())) ||
        FAILED(file->Load(link.c_str(), STGM_READWRITE)))
        return;
    wchar_t target[MAX_PATH] = {};
    // Only a shortcut whose target matches this program's path, compared case-insensitively, is
    // changed; a shortcut to another copy of the program is left alone.
    if (FAILED(shortcut->GetPath(target, MAX_PATH, nullptr, 0)) || lstrcmpiW(target, exe.c_str()) != 0)
        return;
    ComPtr<IPropertyStore> properties;
    if (FAILED(shortcut->QueryInterface(IID_IPropertyStore, properties.putVoid())))
        return;
    PROPVARIANT id = textValue(wide(setup.appUserModelId));
    PROPVARIANT clsid = clsidValue(activator);
    // Both values, and then Commit, must succeed before the file is saved; any failure leaves the
    // shortcut on disk as it was.
    const bool stored = id.vt != VT_EMPTY && clsid.vt != VT_EMPTY &&
                        SUCCEEDED(properties->SetValue(kAppUserModelIdKey, id)) &&
                        SUCCEEDED(properties->SetValue(kToastActivatorKey, clsid)) && SUCCEEDED(properties->Commit());
    PropVariantClear(&id);
    PropVariantClear(&clsid);
    if (stored)
        file->Save(link.c_str(), TRUE);
}

class SystemToastRegistration final : public ToastRegistration {
public:
    ~SystemToastRegistration() override
    {
        if (cookie_)
            CoRevokeClassObject(cookie_);
    }

    bool registerApp(const NotificationSetup &setup, std::function<void(const QString &)> activated) override
    {
        const std::wstring id = wide(setup.appUserModelId);
        if (id.empty() || FAILED(SetCurrentProcessExplicitAppUserModelID(id.c_str())))
            return false;
        // activatorGuid is expected without braces. CLSIDFromString needs the braced form, which
        // is also what the registry values store.
        const std::wstring braced = L"{" + wide(setup.activatorGuid) + L"}";
        CLSID activator{};
        if (FAILED(CLSIDFromString(braced.c_str(), &activator)))
            return false;
        const std::wstring exe = modulePath();
        if (exe.empty())
            return false;

        const std::wstring appKey = L"Software\\Classes\\AppUserModelId\\" + id;
        // Through the && chain, a failed write skips the remaining registry writes, while the
        // shortcut and the class object are still attempted.
        bool registered = setRegistryText(appKey, L"DisplayName", wide(setup.appName)) &&
                          setRegistryText(appKey, L"CustomActivator", braced);
        // This is the command line under LocalServer32 for the activator class, with
        // -ToastActivated after the quoted path.
        registered = registered && setRegistryText(L"Software\\Classes\\CLSID\\" + braced + L"\\LocalServer32", nullptr,
                                                   L"\"" + exe + L"\" -ToastActivated");
        markShortcut(setup, exe, activator);

        // The class object is registered once: a later call keeps the first call's callback and
        // ignores the new `activated`.
        if (!cookie_) {
            auto callback = std::make_shared<Activated>(std::move(activated));
            auto factory = winrt::makeComObject<ActivatorFactory>(callback);
            // It is registered as multiple-use, so one class object serves every click while the
            // process runs. On failure cookie_ is reset, so the next registerApp tries again.
            if (FAILED(CoRegisterClassObject(activator, static_cast<IClassFactory *>(factory.get()), CLSCTX_LOCAL_SERVER,
                                             REGCLS_MULTIPLEUSE, &cookie_)))
                cookie_ = 0;
        }
        // The result reflects the registry writes only; the shortcut and the class object do not
        // change it.
        return registered;
    }

private:
    DWORD cookie_ = 0;
};

} // namespace

std::unique_ptr<ToastRegistration> systemToastRegistration()
{
    return std::make_unique<SystemToastRegistration>();
}

} // namespace marlix::notifications::toast
