#pragma once

// The clipboard of the sensitive copy: a text that clipboard managers, history and cloud sync
// are told to leave alone, and a clear that only takes away that same text.

#include <string>

class QWidget;

namespace marlix::runner {

class SensitiveClipboard {
public:
    virtual ~SensitiveClipboard() = default;
    // Puts `text` on the clipboard, owned by `owner`, marked as secret.
    virtual void copySensitive(QWidget *owner, const std::u16string &text) = 0;
    // Empties the clipboard when its text is exactly `text` (the same UTF-16 units).
    virtual void clearIfSame(QWidget *owner, const std::u16string &text) = 0;
};

// Windows: CF_UNICODETEXT with ExcludeClipboardContentFromMonitorProcessing,
// CanIncludeInClipboardHistory = 0 and CanUploadToCloudClipboard = 0.
// Linux: the text with "x-kde-passwordManagerHint: secret", which clipboard managers (Klipper and
// those that follow it) keep out of their history.
class SystemSensitiveClipboard final : public SensitiveClipboard {
public:
    void copySensitive(QWidget *owner, const std::u16string &text) override;
    void clearIfSame(QWidget *owner, const std::u16string &text) override;
};

inline constexpr const char *passwordManagerHintFormat = "x-kde-passwordManagerHint";

} // namespace marlix::runner
