#include "platform/sensitive_clipboard.h"

#include "platform/clipboard_text.h"

#include <QWidget>

#include <cstring>
#include <windows.h>

namespace marlix::runner {

namespace {

HWND handleOf(QWidget *owner)
{
    return owner ? reinterpret_cast<HWND>(owner->winId()) : nullptr;
}

// Sets `size` bytes from `data` under `format`; a block the clipboard does not take is freed.
void setBlock(UINT format, const void *data, SIZE_T size)
{
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return;
    void *memory = ::GlobalLock(block);
    if (!memory) {
        ::GlobalFree(block);
        return;
    }
    std::memcpy(memory, data, size);
    ::GlobalUnlock(block);
    if (!::SetClipboardData(format, block))
        ::GlobalFree(block);
}

} // namespace

void SystemSensitiveClipboard::copySensitive(QWidget *owner, const std::u16string &text)
{
    // Without a window to own it, opening and emptying would only wipe the user's clipboard.
    HWND window = handleOf(owner);
    if (!window || !::OpenClipboard(window))
        return;
    ::EmptyClipboard();
    setBlock(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    if (UINT format = ::RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing")) {
        const BYTE marker = 0;
        setBlock(format, &marker, 1);
    }
    const DWORD no = 0;
    if (UINT format = ::RegisterClipboardFormatW(L"CanIncludeInClipboardHistory"))
        setBlock(format, &no, sizeof no);
    if (UINT format = ::RegisterClipboardFormatW(L"CanUploadToCloudClipboard"))
        setBlock(format, &no, sizeof no);
    ::CloseClipboard();
}

void SystemSensitiveClipboard::clearIfSame(QWidget *owner, const std::u16string &text)
{
    HWND window = handleOf(owner);
    if (!window || !::OpenClipboard(window))
        return;
    bool same = false;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *held = static_cast<const char16_t *>(::GlobalLock(data))) {
            // Another program's block need not end in a NUL: read no further than its size.
            same = boundedClipboardText(held, ::GlobalSize(data)) == std::u16string_view(text);
            ::GlobalUnlock(data);
        }
    }
    if (same)
        ::EmptyClipboard();
    ::CloseClipboard();
}

} // namespace marlix::runner
