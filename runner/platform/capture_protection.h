#pragma once

// Keeping the window out of screenshots, recordings and screen sharing.

class QWidget;

namespace marlix::runner {

// The values are Windows' display affinities.
enum class DisplayAffinity : unsigned { none = 0x00, monitor = 0x01, excludeFromCapture = 0x11 };

class CaptureProtection {
public:
    virtual ~CaptureProtection() = default;
    // True when the system applied `affinity` to the window.
    virtual bool setDisplayAffinity(QWidget *window, DisplayAffinity affinity) = 0;
};

// Windows: SetWindowDisplayAffinity on the window's handle.
// Linux: neither X11 nor Wayland lets a program keep its window out of captures. The request is
// recorded on the window (property "marlixDisplayAffinity") and refused, except "none".
class SystemCaptureProtection final : public CaptureProtection {
public:
    bool setDisplayAffinity(QWidget *window, DisplayAffinity affinity) override;
};

} // namespace marlix::runner
