#pragma once

// The small part of the Windows Runtime this program uses, reached the plain COM way: reference
// counts held by ComPtr, runtime strings held by HString, classes reached through their activation
// factory. The factory source is a parameter everywhere, so tests put fakes in its place.

#include "winrt/winrt_iid.h"

#include <QString>

#include <windows.h>
#include <activation.h>
#include <inspectable.h>
#include <winstring.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace marlix::winrt {

constexpr GUID guidOf(const Iid &iid)
{
    return GUID{iid.data1, iid.data2, iid.data3,
                {iid.data4[0], iid.data4[1], iid.data4[2], iid.data4[3], iid.data4[4], iid.data4[5], iid.data4[6],
                 iid.data4[7]}};
}

inline bool sameIid(REFIID riid, const Iid &iid)
{
    const GUID guid = guidOf(iid);
    return IsEqualGUID(riid, guid);
}

// A failed runtime call: its HRESULT and what was being done.
class WinRtError : public std::runtime_error {
public:
    WinRtError(HRESULT code, const std::string &what) : std::runtime_error(what), code_(code) {}
    HRESULT code() const { return code_; }

private:
    HRESULT code_;
};

inline void check(HRESULT hr, const char *what)
{
    if (FAILED(hr))
        throw WinRtError(hr, what);
}

// Interfaces that are not the runtime's but that its objects answer.
inline constexpr Iid kIUnknown{0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Iid kIInspectable{0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
inline constexpr Iid kIAgileObject{0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
inline constexpr Iid kIActivationFactory{0x00000035, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The identifier of interface T: its own iid(), or one of the system's.
template<typename T>
inline const Iid &iidOf()
{
    return T::iid();
}
template<>
inline const Iid &iidOf<IActivationFactory>()
{
    return kIActivationFactory;
}

// Holds one reference to a COM object.
template<typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr &other) : p_(other.p_) { addRef(); }
    ComPtr(ComPtr &&other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~ComPtr() { release(); }

    ComPtr &operator=(ComPtr other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over a reference the caller already holds.
    static ComPtr attach(T *p)
    {
        ComPtr result;
        result.p_ = p;
        return result;
    }
    // Takes a reference of its own.
    static ComPtr share(T *p)
    {
        ComPtr result;
        result.p_ = p;
        result.addRef();
        return result;
    }

    T *get() const { return p_; }
    T *operator->() const { return p_; }
    T &operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For an out parameter: drops what is held first.
    T **put()
    {
        release();
        return &p_;
    }
    void **putVoid() { return reinterpret_cast<void **>(put()); }
    T *detach() { return std::exchange(p_, nullptr); }
    void reset() { release(); }

    // The object's interface U, empty when it has none.
    template<typename U>
    ComPtr<U> as(const Iid &iid) const
    {
        ComPtr<U> result;
        if (p_) {
            const GUID guid = guidOf(iid);
            if (FAILED(p_->QueryInterface(guid, result.putVoid())))
                result.reset();
        }
        return result;
    }
    template<typename U>
    ComPtr<U> as() const
    {
        return as<U>(iidOf<U>());
    }

private:
    void addRef()
    {
        if (p_)
            p_->AddRef();
    }
    void release()
    {
        if (auto *p = std::exchange(p_, nullptr))
            p->Release();
    }

    T *p_ = nullptr;
};

// Owns one runtime string.
class HString {
public:
    HString() = default;
    explicit HString(const QString &text);
    explicit HString(const wchar_t *text);
    HString(const HString &) = delete;
    HString &operator=(const HString &) = delete;
    HString(HString &&other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    HString &operator=(HString &&other) noexcept;
    ~HString();

    HSTRING get() const { return h_; }
    HSTRING *put();
    QString toQString() const { return text(h_); }
    // The text of a string the caller does not own (an empty text for null).
    static QString text(HSTRING h);

private:
    HSTRING h_ = nullptr;
};

// The runtime's plain value types.
struct DateTime {
    INT64 UniversalTime; // 100 ns since 1601-01-01 UTC
};
struct TimeSpan {
    INT64 Duration; // 100 ns
};
struct EventToken {
    INT64 value;
};

DateTime dateTimeFromMsSinceEpoch(std::int64_t ms);
std::int64_t msSinceEpochOf(DateTime at);
TimeSpan timeSpanFromMs(std::int64_t ms);

// Gives the activation factory of a runtime class: RoGetActivationFactory, or a test's fake.
using ActivationSource = std::function<HRESULT(HSTRING className, REFIID iid, void **factory)>;
ActivationSource systemActivation();

template<typename T>
ComPtr<T> activationFactory(const ActivationSource &source, const wchar_t *className, const Iid &iid)
{
    HString name(className);
    ComPtr<T> factory;
    const GUID guid = guidOf(iid);
    check(source ? source(name.get(), guid, factory.putVoid()) : E_NOTIMPL, "activation factory");
    if (!factory)
        throw WinRtError(E_POINTER, "activation factory");
    return factory;
}
template<typename T>
ComPtr<T> activationFactory(const ActivationSource &source, const wchar_t *className)
{
    return activationFactory<T>(source, className, iidOf<T>());
}

// A new instance of a class with a default constructor, as RoActivateInstance makes it.
ComPtr<IInspectable> activateInstance(const ActivationSource &source, const wchar_t *className);

// A COM object of our own implementing Interfaces (the first one is its IUnknown). Counts its
// references atomically; Agile objects may be called on any thread.
template<bool Agile, typename First, typename... Rest>
class ComObjectBase : public First, public Rest... {
public:
    virtual ~ComObjectBase() = default;

    ULONG STDMETHODCALLTYPE AddRef() { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release()
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (sameIid(riid, kIUnknown) || (std::is_base_of_v<IInspectable, First> && sameIid(riid, kIInspectable)) ||
            (Agile && sameIid(riid, kIAgileObject)))
            *out = static_cast<First *>(this);
        else
            *out = findInterface<First, Rest...>(riid);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG *count, IID **iids)
    {
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING *name)
    {
        *name = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel *level)
    {
        *level = BaseTrust;
        return S_OK;
    }

    ULONG referenceCount() const { return refs_.load(); }

private:
    template<typename I, typename... More>
    void *findInterface(REFIID riid)
    {
        if (sameIid(riid, iidOf<I>()))
            return static_cast<I *>(this);
        if constexpr (sizeof...(More) > 0)
            return findInterface<More...>(riid);
        else
            return nullptr;
    }

    std::atomic<ULONG> refs_{1};
};

template<typename... Interfaces>
using ComObject = ComObjectBase<false, Interfaces...>;
template<typename... Interfaces>
using AgileComObject = ComObjectBase<true, Interfaces...>;

// Makes an object of our own with its first reference held by the result.
template<typename T, typename... Args>
ComPtr<T> makeComObject(Args &&...args)
{
    return ComPtr<T>::attach(new T(std::forward<Args>(args)...));
}

} // namespace marlix::winrt
