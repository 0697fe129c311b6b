/*
 * Implements screenshot blocking and sensitive copying on top of the screen-security method
 * channel, a secure store and a sleeper, each taken from PrivacyOptions or else the process-wide
 * default. Settings are kept in the store as strings. The window's secure flag and each sensitive
 * copy go through channel calls, and when a call fails the code gives up quietly or falls back to
 * the plain clipboard. A copy starts a detached task that sleeps for the stored delay and then
 * clears only if the same text is still there.
 */
#include "account/service/screen_privacy.h"

#include "core/async_utils.h"
#include "core/state_error.h"
#include "engine/method_channel.h"
#include "shell/screen_security.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <string>

namespace marlix {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;

// Uses the store from the options when one is given, else the process-wide store; the sleeper and
// messenger helpers below follow the same rule.
std::shared_ptr<SecureStore> storeOf(const PrivacyOptions &options)
{
    return options.store ? options.store : secureStore();
}

std::shared_ptr<Sleeper> sleeperOf(const PrivacyOptions &options)
{
    return options.sleeper ? options.sleeper : timerSleeper();
}

QPointer<engine::BinaryMessenger> messengerOf(const PrivacyOptions &options)
{
    return options.messenger ? options.messenger : QPointer<engine::BinaryMessenger>(screenSecurityMessenger());
}

// Builds the one-key map that each channel method takes as its argument, for example {"secure":
// true}.
EncodableValue singleEntry(const char *key, EncodableValue value)
{
    return EncodableValue(EncodableMap{{EncodableValue(key), std::move(value)}});
}

// True only for a success reply; no messenger, "not implemented" and errors are all false.
QCoro::Task<bool> callChannel(QPointer<engine::BinaryMessenger> messenger, std::string method,
                              EncodableValue arguments)
{
    // A missing or already destroyed messenger counts as having no runner, so the caller falls
    // back without an error.
    if (!messenger)
        co_return false;
    engine::MethodChannel channel(messenger.data(), kScreenSecurityChannel);
    auto reply = co_await channel.call(std::move(method), std::move(arguments));
    co_return reply.isSuccess();
}

// Takes the text and options by value, so the detached task owns them while it sleeps, after the
// copying coroutine has already returned.
QCoro::Task<> clearLater(QString text, bool viaChannel, std::chrono::seconds delay, PrivacyOptions options)
{
    auto sleeper = sleeperOf(options);
    co_await sleeper->sleep(delay);
    co_await clearSensitiveCopyIfUnchanged(std::move(text), viaChannel, std::move(options));
}

} // namespace

QCoro::Task<bool> isScreenCaptureBlocked(PrivacyOptions options)
{
    auto store = storeOf(options);
    auto stored = co_await store->read(kAllowScreenshotsKey);
    // Blocking is the default: a missing value, or anything other than exactly "true", counts as
    // blocked.
    co_return !(stored && *stored == "true");
}

QCoro::Task<> saveBlockScreenshots(bool blocked, PrivacyOptions options)
{
    auto store = storeOf(options);
    // The stored value is inverted because the key records whether screenshots are allowed; the
    // window changes only after the write succeeds.
    co_await store->write(kAllowScreenshotsKey, blocked ? "false" : "true");
    co_await applyScreenSecurity(blocked, std::move(options));
}

QCoro::Task<> applyScreenSecurity(bool secure, PrivacyOptions options)
{
    try {
        // The call's result is ignored, so a runner without this method leaves the window as it
        // was.
        co_await callChannel(messengerOf(options), "setSecure", singleEntry("secure", EncodableValue(secure)));
    } catch (...) {
    }
}

QCoro::Task<int> loadClipboardClearSeconds(PrivacyOptions options)
{
    try {
        auto store = storeOf(options);
        auto stored = co_await store->read(kClipboardClearSecondsKey);
        if (stored) {
            bool ok = false;
            // Parses the value as base-10 text; a number outside kClipboardClearDelays, such as a
            // stored 45, falls through to the default of 60.
            const int seconds = QString::fromStdString(*stored).toInt(&ok, 10);
            if (ok && std::find(kClipboardClearDelays.begin(), kClipboardClearDelays.end(), seconds)
                          != kClipboardClearDelays.end())
                co_return seconds;
        }
    } catch (...) {
    }
    co_return kDefaultClipboardClearSeconds;
}

QCoro::Task<> saveClipboardClearSeconds(int seconds, PrivacyOptions options)
{
    try {
        auto store = storeOf(options);
        // The number is not checked against the offered delays here; loadClipboardClearSeconds
        // filters it when reading.
        co_await store->write(kClipboardClearSecondsKey, std::to_string(seconds));
    } catch (...) {
    }
}

QString clipboardClearLabel(int seconds)
{
    return clipboardClearLabel(seconds, currentTexts());
}

QString clipboardClearLabel(int seconds, const AppTexts &texts)
{
    // Zero and negative values both mean never; for example, 120 gives the two-minute label and 90
    // gives the 90-second label.
    if (seconds <= 0)
        return texts.clearCopiedKeysNever();
    if (seconds % 60 == 0)
        return texts.clearCopiedKeysAfterMinutes(seconds / 60);
    return texts.clearCopiedKeysAfterSeconds(seconds);
}

QCoro::Task<> copySensitiveWithAutoClear(QString text, PrivacyOptions options)
{
    // The delay is read before copying, so changing the setting during this copy does not change
    // when this copy is cleared.
    const int seconds = co_await loadClipboardClearSeconds(options);

    bool viaChannel = false;
    try {
        viaChannel = co_await callChannel(messengerOf(options), "copySensitive",
                                          singleEntry("text", EncodableValue(text.toStdString())));
    } catch (...) {
        viaChannel = false;
    }
    // Any channel failure, including having no runner, lands on the plain clipboard.
    if (!viaChannel) {
        auto *clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
        // Without a QGuiApplication there is no clipboard; the StateError reaches the caller
        // before any clearing is scheduled.
        if (!clipboard)
            throw StateError("no clipboard");
        clipboard->setText(text);
    }
    // One check per copy, never cancelled: it clears only what is still exactly this text.
    if (seconds > 0)
        detach(clearLater(std::move(text), viaChannel, std::chrono::seconds(seconds), std::move(options)));
}

QCoro::Task<> clearSensitiveCopyIfUnchanged(QString text, bool viaChannel, PrivacyOptions options)
{
    try {
        // The runner decides whether its copy is still current; the app does not read back what
        // the runner holds.
        if (viaChannel) {
            co_await callChannel(messengerOf(options), "clearIfSame",
                                 singleEntry("text", EncodableValue(text.toStdString())));
            co_return;
        }
        auto *clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
        // Compares the whole text exactly, so a later copy of anything else survives, even a
        // longer string that contains this one.
        if (clipboard && clipboard->text() == text)
            clipboard->clear();
    } catch (...) {
    }
}

} // namespace marlix
