#include "winrt/winrt_base.h"

#include <roapi.h>

namespace marlix::winrt {

namespace {

// Runtime strings have a length; a null handle is the empty string.
HSTRING makeString(const wchar_t *text, UINT32 length)
{
    HSTRING h = nullptr;
    check(WindowsCreateString(text, length, &h), "WindowsCreateString");
    return h;
}

} // namespace

HString::HString(const QString &text)
{
    const std::wstring wide = text.toStdWString();
    h_ = makeString(wide.c_str(), UINT32(wide.size()));
}

HString::HString(const wchar_t *text)
{
    h_ = makeString(text, UINT32(std::wcslen(text)));
}

HString &HString::operator=(HString &&other) noexcept
{
    if (this != &other) {
        if (h_)
            WindowsDeleteString(h_);
        h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
}

HString::~HString()
{
    if (h_)
        WindowsDeleteString(h_);
}

HSTRING *HString::put()
{
    if (h_)
        WindowsDeleteString(std::exchange(h_, nullptr));
    return &h_;
}

QString HString::text(HSTRING h)
{
    if (!h)
        return QString();
    UINT32 length = 0;
    const wchar_t *raw = WindowsGetStringRawBuffer(h, &length);
    return raw ? QString::fromWCharArray(raw, qsizetype(length)) : QString();
}

// 11,644,473,600 s lie between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDifferenceMs = 11644473600000LL;

DateTime dateTimeFromMsSinceEpoch(std::int64_t ms)
{
    return DateTime{(ms + kEpochDifferenceMs) * 10000};
}

std::int64_t msSinceEpochOf(DateTime at)
{
    return at.UniversalTime / 10000 - kEpochDifferenceMs;
}

TimeSpan timeSpanFromMs(std::int64_t ms)
{
    return TimeSpan{ms * 10000};
}

ActivationSource systemActivation()
{
    return [](HSTRING className, REFIID iid, void **factory) { return RoGetActivationFactory(className, iid, factory); };
}

ComPtr<IInspectable> activateInstance(const ActivationSource &source, const wchar_t *className)
{
    auto factory = activationFactory<IActivationFactory>(source, className);
    ComPtr<IInspectable> instance;
    check(factory->ActivateInstance(instance.put()), "ActivateInstance");
    if (!instance)
        throw WinRtError(E_POINTER, "ActivateInstance");
    return instance;
}

} // namespace marlix::winrt
