#pragma once

// Screenshot blocking and the sensitive clipboard, the app's side of the screen-security channel
// "marlix_note/screen_security" (methods "setSecure" {secure}, "copySensitive" {text} and
// "clearIfSame" {text}). The runner answers every known method; without it (or when the channel
// fails) blocking does not change and copies go to the plain clipboard, still cleared later.

#include "core/clock.h"
#include "core/secure_store.h"
#include "engine/binary_messenger.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>

namespace marlix {

class AppTexts;

inline constexpr const char *kClipboardClearSecondsKey = "marlix_clipboard_clear_seconds";

// The delays the settings offer, in their order; 0 = never clear.
inline constexpr std::array<int, 5> kClipboardClearDelays{15, 30, 60, 120, 0};
inline constexpr int kDefaultClipboardClearSeconds = 60;

// What the helpers talk to; each empty member means the process-wide one.
struct PrivacyOptions {
    QPointer<engine::BinaryMessenger> messenger; // none: screenSecurityMessenger()
    std::shared_ptr<SecureStore> store;          // none: secureStore()
    std::shared_ptr<Sleeper> sleeper;            // none: timerSleeper()
};

// True unless "marlix_allow_screenshots" holds exactly "true". Store errors reach the caller.
QCoro::Task<bool> isScreenCaptureBlocked(PrivacyOptions options = {});
// Stores "false" when blocked, "true" otherwise, then applyScreenSecurity(blocked). A failing
// write reaches the caller and changes nothing on the window.
QCoro::Task<> saveBlockScreenshots(bool blocked, PrivacyOptions options = {});
// "setSecure" {secure}; every failure ignored.
QCoro::Task<> applyScreenSecurity(bool secure, PrivacyOptions options = {});

// One of the offered delays; 60 for anything else stored, nothing stored or a failing read.
QCoro::Task<int> loadClipboardClearSeconds(PrivacyOptions options = {});
// Stores the number as decimal text; failures ignored.
QCoro::Task<> saveClipboardClearSeconds(int seconds, PrivacyOptions options = {});
// The label of a delay in the current language: "Never" for 0, whole minutes as minutes
// ("After 1 minute"), anything else in seconds.
QString clipboardClearLabel(int seconds);
QString clipboardClearLabel(int seconds, const AppTexts &texts);

// Copies a key or code through the channel (kept out of clipboard history and cloud sync), else
// onto the plain clipboard, and after the stored delay clears it if the clipboard still holds
// exactly that text. Returns once the text is on the clipboard; the clearing runs later on its
// own. A failure of the plain clipboard reaches the caller, and then nothing is scheduled.
QCoro::Task<> copySensitiveWithAutoClear(QString text, PrivacyOptions options = {});

// The delayed check: "clearIfSame" through the channel, or the plain clipboard emptied when it
// still holds exactly `text`. Every failure ignored.
QCoro::Task<> clearSensitiveCopyIfUnchanged(QString text, bool viaChannel, PrivacyOptions options = {});

} // namespace marlix
