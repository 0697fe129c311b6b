#pragma once

// The platform facilities the runner's window and entry use, each replaceable by a test fake.

#include "platform/capture_protection.h"
#include "platform/sensitive_clipboard.h"
#include "platform/single_instance.h"
#include "platform/title_bar_theme.h"

#include <functional>
#include <memory>

namespace marlix::engine {
class Engine;
}

namespace marlix::runner {

struct RunnerPlatform {
    std::shared_ptr<CaptureProtection> captureProtection;
    std::shared_ptr<SensitiveClipboard> clipboard;
    std::shared_ptr<TitleBarTheme> titleBarTheme;
    // Registers the native plug-ins with a new engine.
    std::function<void(engine::Engine *)> registerPlugins;
};

// The real facilities of this system and the five native plug-ins.
RunnerPlatform systemRunnerPlatform();

} // namespace marlix::runner
