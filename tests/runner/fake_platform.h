#pragma once

// Test fakes of the runner's platform facilities: each records what it is asked in one shared log
// and can be told to refuse.

#include "platform/runner_platform.h"

#include <QString>
#include <QWidget>

#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marlix::test {

using Log = std::vector<std::string>;

class FakeCaptureProtection final : public runner::CaptureProtection {
public:
    explicit FakeCaptureProtection(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool refuseExclude = false;
    bool refuseAll = false;
    std::optional<runner::DisplayAffinity> current;
    // Adds what the test wants to know at the moment of the call to the log line.
    std::function<std::string()> probe;

    bool setDisplayAffinity(QWidget *window, runner::DisplayAffinity affinity) override
    {
        const char *name = affinity == runner::DisplayAffinity::none ? "none"
            : affinity == runner::DisplayAffinity::monitor           ? "monitor"
                                                                      : "exclude";
        log_->push_back(std::string("affinity ") + name + (window && window->isVisible() ? " (visible)" : "")
                        + (probe ? probe() : std::string()));
        if (refuseAll || (refuseExclude && affinity == runner::DisplayAffinity::excludeFromCapture))
            return false;
        current = affinity;
        return true;
    }

private:
    std::shared_ptr<Log> log_;
};

class FakeClipboard final : public runner::SensitiveClipboard {
public:
    explicit FakeClipboard(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    std::optional<std::u16string> text; // none: empty clipboard
    QWidget *lastOwner = nullptr;

    void copySensitive(QWidget *owner, const std::u16string &copied) override
    {
        log_->push_back("copySensitive");
        lastOwner = owner;
        text = copied;
    }
    void clearIfSame(QWidget *owner, const std::u16string &candidate) override
    {
        log_->push_back("clearIfSame");
        lastOwner = owner;
        if (text == candidate)
            text.reset();
    }

private:
    std::shared_ptr<Log> log_;
};

class FakeTitleBarTheme final : public runner::TitleBarTheme {
public:
    explicit FakeTitleBarTheme(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    std::optional<bool> dark;

    std::optional<bool> prefersDark() override { return dark; }
    void apply(QWidget *, bool isDark) override { log_->push_back(isDark ? "title bar dark" : "title bar light"); }
    void change(std::optional<bool> now)
    {
        dark = now;
        emit changed();
    }

private:
    std::shared_ptr<Log> log_;
};

struct FakePlatform {
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<FakeCaptureProtection> capture = std::make_shared<FakeCaptureProtection>(log);
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>(log);
    std::shared_ptr<FakeTitleBarTheme> theme = std::make_shared<FakeTitleBarTheme>(log);

    runner::RunnerPlatform platform(std::function<void(engine::Engine *)> registerPlugins = {}) const
    {
        runner::RunnerPlatform p;
        p.captureProtection = capture;
        p.clipboard = clipboard;
        p.titleBarTheme = theme;
        p.registerPlugins = std::move(registerPlugins);
        return p;
    }
};

} // namespace marlix::test
