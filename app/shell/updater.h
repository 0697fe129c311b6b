#pragma once

// The desktop updater: reads the makers' update manifest, decides whether it offers a newer
// version, and downloads the Windows installer into the temporary folder, checks its SHA-256
// digest and size, starts it and ends the app (after every pending save is flushed).

#include "core/clock.h"
#include "core/json.h"
#include "core/secure_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace marlix {

enum class UpdateStage { idle, downloading, verifying, ready, failed };

struct UpdateStatus {
    UpdateStage stage = UpdateStage::idle;
    std::int64_t received = 0;
    std::int64_t total = 0; // 0: neither the response nor the manifest gave a size
    std::optional<QString> reason;

    bool operator==(const UpdateStatus &) const = default;
};

struct UpdateFile {
    QString url;
    std::int64_t size = 0; // 0: the manifest gave no usable size
    QString sha256;        // 64 lower-case hexadecimal digits

    bool operator==(const UpdateFile &) const = default;
};

struct UpdateInfo {
    QString version;
    QString pageUrl;
    std::map<QString, UpdateFile> files;

    bool operator==(const UpdateInfo &) const = default;
};

inline constexpr const char *kUpdateDismissedKey = "marlix_note_update_dismissed";
inline constexpr std::int64_t kUpdateDismissalMs = 259'200'000; // 3 days
inline constexpr std::chrono::milliseconds kManifestTimeout{6000};
// Without a byte for this long (headers included) a download counts as broken.
inline constexpr std::chrono::milliseconds kInstallerSilenceTimeout{30000};
// A manifest is a few hundred bytes; anything far larger is not one.
inline constexpr std::int64_t kMaxManifestBytes = 1 << 20;

// Version comparison ---------------------------------------------------------------------------

// The numbers compared: the text up to the first "+" or "-", split at ".", each piece trimmed and
// read as a decimal integer (0 when it is not one), padded with zeros to at least three.
std::vector<std::int64_t> versionParts(const QString &version);
// Whether the first three numbers of `candidate` are greater than those of `current`.
bool isNewerVersionThan(const QString &candidate, const QString &current);
// Against the running version.
bool isNewerVersion(const QString &candidate);

// Manifest --------------------------------------------------------------------------------------

// Reads a decoded manifest. `itemFormat` gets "marlix_note"/"item_format" unchanged whenever it is
// present, before "windows" is looked at. None when it offers no newer version or a required text
// has the wrong type. File entries whose url or digest fail their rules are left out; a file url
// must be https (plain http only to this machine).
std::optional<UpdateInfo> readUpdateManifest(const Json &manifest, const QString &siteBase,
                                             const std::function<void(const Json &)> &itemFormat = {});

// https, or http to this machine only; with a host, no user info.
bool isAllowedInstallerUrl(const QUrl &url);
// http or https with a host.
bool isAllowedPageUrl(const QString &address);

// The entry named "setup", if any.
std::optional<UpdateFile> setupFileOf(const UpdateInfo &info);
bool hasSetupFile(const UpdateInfo &info);

// Whether the version can stand inside the installer's file name without leaving the folder.
bool isVersionSafeInFileName(const QString &version);
// The temporary folder, the separator, "marlix-note-", the version, "-setup.exe".
QString installerPathFor(const QString &tempFolder, const QString &version);

// Dismissal -------------------------------------------------------------------------------------

std::string dismissalValue(const QString &version, std::int64_t nowMs);
// The stored value dismisses exactly this version while it is younger than three days (a time in
// the future counts as young).
bool isDismissalActive(const std::optional<std::string> &stored, const QString &version, std::int64_t nowMs);

// Status texts ----------------------------------------------------------------------------------

// Bytes in MB with exactly one decimal ("1.0").
QString megabytesText(std::int64_t bytes);
// received / total clamped to 0..1; none when the total is below 1.
std::optional<double> downloadFraction(const UpdateStatus &status);
// The tile's subtitle and the banner's title while a download runs; none when idle.
std::optional<QString> updateStatusText(const UpdateStatus &status);

// The updater ------------------------------------------------------------------------------------

// How a download ended for its caller: `started` means the installer runs and the app is ending;
// `cancelled` (dismissed meanwhile) and `alreadyRunning` (a second tap) want nothing more done.
enum class InstallResult { started, failed, cancelled, alreadyRunning };

struct UpdaterOptions {
    std::shared_ptr<Clock> clock;     // none: the system clock
    std::shared_ptr<Sleeper> sleeper; // none: the event-loop sleeper (time limits)
    std::shared_ptr<SecureStore> store; // none: secureStore()
    QString siteBase;                 // empty: the build's site
    QString tempFolder;               // empty: the platform's temporary folder
    std::function<bool(const QString &path)> startProgram; // none: the platform's
    std::function<void()> exitApplication;                 // none: the platform's (flushes first)
    std::function<void(const Json &)> applyItemFormat;     // none: applyManifestItemFormat
};

class Updater : public QObject {
    Q_OBJECT
public:
    explicit Updater(UpdaterOptions options = {}, QObject *parent = nullptr);
    ~Updater() override;

    const UpdateStatus &status() const { return status_; }

    // An update when the manifest offers a newer version; none on any failure. Never fails.
    QCoro::Task<std::optional<UpdateInfo>> fetchUpdateInfo();

    QCoro::Task<bool> isUpdateDismissed(QString version);
    QCoro::Task<> rememberUpdateDismissed(QString version);

    QCoro::Task<InstallResult> downloadAndRunInstaller(UpdateInfo info);

    // Stops a running download (its file is removed and it reports nothing more) and goes idle.
    void resetUpdater();

    void failUpdate(QString reason);
    void reportUpdateProgress(UpdateStage stage, std::int64_t received, std::int64_t total);

    const UpdaterOptions &options() const { return options_; }

signals:
    void statusChanged();

private:
    void setStatus(UpdateStatus status);
    bool isCurrent(std::uint64_t generation) const { return generation == generation_; }

    UpdaterOptions options_;
    UpdateStatus status_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<QNetworkAccessManager> client_;
    QPointer<QNetworkReply> reply_;
};

// The app-wide updater, created on first use.
Updater &updater();

} // namespace marlix
