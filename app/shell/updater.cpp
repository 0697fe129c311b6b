/*
 * Implements the updater: it reads the update manifest into an UpdateInfo, compares versions,
 * keeps dismissals in the secure store and runs the installer download. fetchUpdateInfo fetches
 * latest.json under one total time limit and a size cap, then hands the parsed JSON to
 * readUpdateManifest, which drops file entries that break its rules. downloadAndRunInstaller
 * streams the "setup" file into a new owner-only file while hashing it, guarded by a silence
 * watchdog, then checks digest and size, starts the installer and ends the app. A generation
 * counter shared with resetUpdater makes an older run stop reporting and remove its file, so each
 * await is followed by a generation check. Every status change goes through setStatus, which emits
 * statusChanged.
 */
#include "shell/updater.h"

#include "core/async_utils.h"
#include "core/item_envelope.h"
#include "core/server_url.h"
#include "shell/build_settings.h"
#include "shell/desktop_services.h"

#include <QCoro/QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace marlix {

namespace {

// Frees the reply with deleteLater when its ReplyPtr leaves scope, so every early co_return in the
// coroutines releases it without deleting it directly.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// A required text: missing or null gives none, another type throws.
struct WrongType {};

// A WrongType thrown here is caught by readUpdateManifest and rejects the whole manifest:
// "latest": 2 gives no update, while "latest": null only gives none for that key.
std::optional<QString> optionalText(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw WrongType{};
    return QString::fromStdString(it->get<std::string>());
}

// Accepts only 0-9 and a-f; an empty text also passes, so callers lower-case the digest and check
// its length of 64 themselves.
bool isLowerHex(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

// A result of 0 means no size check later; for example 1234 gives 1234, -5 gives 0, 12.5 gives 0,
// and a missing key gives 0.
std::int64_t fileSizeOf(const Json &entry)
{
    auto it = entry.find("size");
    if (it == entry.end())
        return 0;
    if (auto integer = jsonInteger(*it))
        return *integer > 0 ? *integer : 0;
    // A size written as 1234.0 is still a whole number of bytes.
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // The upper bound stays below 2^53, where a double still holds every integer exactly and
        // the cast cannot overflow; 1234.0 passes, 0.5 and 1e20 do not.
        if (value >= 1 && value < 9.0e15 && value == double(std::int64_t(value)))
            return std::int64_t(value);
    }
    return 0;
}

// The silence watchdog of one request: aborts it when nothing arrived for `limit`.
struct Watch {
    QPointer<QNetworkReply> reply;
    // Bumped by the reply's signal handlers; the watchdog compares it across one sleep. `finished`
    // is set by the awaiting coroutine, and `timedOut` is read by it afterwards.
    std::uint64_t activity = 0;
    bool finished = false;
    bool timedOut = false;
};

// Wakes every `limit`. With `total` the first wake that finds the request unfinished aborts it, so
// the whole request gets one limit; otherwise it aborts only when no activity arrived during the
// last sleep.
QCoro::Task<> watchSilence(std::shared_ptr<Watch> watch, std::shared_ptr<Sleeper> sleeper,
                           std::chrono::milliseconds limit, bool total)
{
    while (!watch->finished) {
        const std::uint64_t seen = watch->activity;
        co_await sleeper->sleep(limit);
        if (watch->finished)
            co_return;
        // Example: activity is 5 when a 30 s sleep starts and still 5 when it ends, so the reply
        // is aborted and marked timed out.
        if (total || watch->activity == seen) {
            watch->timedOut = true;
            if (watch->reply)
                watch->reply->abort();
            co_return;
        }
    }
}

// Resumes on the next pass of the event loop through a zero-delay single-shot timer, so queued
// events, such as a resetUpdater call, run before the coroutine continues.
QCoro::Task<> yieldToEventLoop()
{
    auto event = std::make_shared<AsyncEvent>();
    QTimer::singleShot(0, qApp, [event] { event->set(); });
    co_await awaitEvent(event);
}

} // namespace

// Version comparison ---------------------------------------------------------------------------

std::vector<std::int64_t> versionParts(const QString &version)
{
    QString text = version;
    const qsizetype cut = [&] {
        const qsizetype plus = text.indexOf(u'+');
        const qsizetype minus = text.indexOf(u'-');
        if (plus < 0)
            return minus;
        if (minus < 0)
            return plus;
        return std::min(plus, minus);
    }();
    if (cut >= 0)
        text.truncate(cut);
    std::vector<std::int64_t> parts;
    for (const QString &piece : text.split(u'.')) {
        const QString trimmed = piece.trimmed();
        const bool digits = !trimmed.isEmpty()
            && std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        bool ok = false;
        // A digit run too long for int64 fails to convert, leaves ok false and also becomes 0.
        const std::int64_t value = digits ? trimmed.toLongLong(&ok, 10) : 0;
        parts.push_back(ok ? value : 0);
    }
    while (parts.size() < 3)
        parts.push_back(0);
    return parts;
}

bool isNewerVersionThan(const QString &candidate, const QString &current)
{
    const auto a = versionParts(candidate);
    const auto b = versionParts(current);
    for (std::size_t i = 0; i < 3; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i];
    }
    return false;
}

bool isNewerVersion(const QString &candidate)
{
    return isNewerVersionThan(candidate, appVersionText());
}

// Manifest --------------------------------------------------------------------------------------

bool isAllowedInstallerUrl(const QUrl &url)
{
    // Rejects relative addresses, addresses without a host and any "user:password@" part.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    // Plain http passes only when isLoopbackHost accepts the host.
    return scheme == u"http" && isLoopbackHost(url.host());
}

// Unlike installer addresses, plain http to any host and user info are accepted here.
bool isAllowedPageUrl(const QString &address)
{
    // The text itself is kept as given; only what it names is checked.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

std::optional<UpdateInfo> readUpdateManifest(const Json &manifest, const QString &siteBase,
                                             const std::function<void(const Json &)> &itemFormat)
{
    if (!manifest.is_object())
        return std::nullopt;
    // The manifest must hold an object "marlix_note"; anything else means no update.
    auto app = manifest.find("marlix_note");
    if (app == manifest.end() || !app->is_object())
        return std::nullopt;
    // Runs before "windows" and the version are checked, so the item format reaches the callback
    // even when no update is offered.
    if (auto format = app->find("item_format"); format != app->end() && itemFormat)
        itemFormat(*format);
    auto windows = app->find("windows");
    if (windows == app->end() || !windows->is_object())
        return std::nullopt;
    // A wrong-typed text anywhere below, even in a single file entry, makes the whole manifest
    // give no update.
    try {
        const auto latest = optionalText(*windows, "latest");
        if (!latest || latest->trimmed().isEmpty())
            return std::nullopt;
        UpdateInfo info;
        info.version = latest->trimmed();
        // An equal or older version ends here, before the page and files are read.
        if (!isNewerVersion(info.version))
            return std::nullopt;

        const auto page = optionalText(*windows, "url");
        // Only a web page goes to the browser; anything else is replaced by the makers' page.
        if (page && !page->trimmed().isEmpty() && isAllowedPageUrl(*page))
            info.pageUrl = *page;
        else
            info.pageUrl = siteBase + QStringLiteral("apps/marlix-note/");

        auto files = windows->find("files");
        if (files != windows->end() && files->is_object()) {
            for (auto it = files->begin(); it != files->end(); ++it) {
                const Json &entry = it.value();
                if (!entry.is_object())
                    continue;
                const auto url = optionalText(entry, "url");
                const auto sha = optionalText(entry, "sha256");
                if (!url || !sha)
                    continue;
                UpdateFile file;
                file.url = url->trimmed();
                file.sha256 = sha->trimmed().toLower();
                // The digest was trimmed and lower-cased first, so an upper-case digest in the
                // manifest is accepted; a bad entry is skipped without failing the others.
                if (file.url.isEmpty() || file.sha256.size() != 64 || !isLowerHex(file.sha256))
                    continue;
                if (!isAllowedInstallerUrl(QUrl(file.url, QUrl::StrictMode)))
                    continue;
                file.size = fileSizeOf(entry);
                // Entries are keyed by their JSON name; the download later looks only for "setup".
                info.files[QString::fromStdString(it.key())] = std::move(file);
            }
        }
        return info;
    } catch (const WrongType &) {
        return std::nullopt;
    }
}

// Returns a copy of the entry, so it stays valid after `info` changes.
std::optional<UpdateFile> setupFileOf(const UpdateInfo &info)
{
    auto it = info.files.find(QStringLiteral("setup"));
    if (it == info.files.end())
        return std::nullopt;
    return it->second;
}

bool hasSetupFile(const UpdateInfo &info)
{
    return setupFileOf(info).has_value();
}

// Rejects "..", control characters and the characters Windows forbids in names, path separators
// included; "1.2.3" passes, "../x" and "1.2." do not.
bool isVersionSafeInFileName(const QString &version)
{
    if (version.isEmpty() || version.contains(QStringLiteral("..")))
        return false;
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (QChar c : version) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || forbidden.contains(c))
            return false;
    }
    // Windows drops a trailing dot or space from a name.
    return !version.endsWith(u'.') && !version.endsWith(u' ');
}

QString installerPathFor(const QString &tempFolder, const QString &version)
{
    // Example: folder "C:/Temp" and version "1.2.3" give "C:\Temp\marlix-note-1.2.3-setup.exe".
    return QDir::toNativeSeparators(QDir(tempFolder).filePath(QStringLiteral("marlix-note-") + version
                                                              + QStringLiteral("-setup.exe")));
}

// Dismissal -------------------------------------------------------------------------------------

std::string dismissalValue(const QString &version, std::int64_t nowMs)
{
    // Example: version "1.2.3" at 5000 ms gives "1.2.3|5000", which isDismissalActive splits at
    // the "|".
    return (version + u'|' + QString::number(nowMs)).toStdString();
}

bool isDismissalActive(const std::optional<std::string> &stored, const QString &version, std::int64_t nowMs)
{
    if (!stored)
        return false;
    // A version containing "|" splits into more than two parts and never counts as dismissed.
    const QStringList parts = QString::fromStdString(*stored).split(u'|');
    if (parts.size() != 2 || parts[0] != version)
        return false;
    const QString &time = parts[1];
    // A leading minus is allowed, so a negative stored time parses instead of being rejected.
    const qsizetype start = time.startsWith(u'-') ? 1 : 0;
    if (time.size() <= start
        || !std::all_of(time.begin() + start, time.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    bool ok = false;
    // Example: "1.2.3|5000" checked at 10000 ms is active, being 5000 ms old; at 5000 + 259200000
    // ms it is not.
    const std::int64_t at = time.toLongLong(&ok, 10);
    if (!ok)
        return false;
    // A time in the future counts too, so a clock set back keeps the banner away.
    return nowMs < at || nowMs - at < kUpdateDismissalMs;
}

// Status texts ----------------------------------------------------------------------------------

QString megabytesText(std::int64_t bytes)
{
    // Divides by 2^20; 1572864 bytes gives "1.5".
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

std::optional<double> downloadFraction(const UpdateStatus &status)
{
    if (status.total < 1)
        return std::nullopt;
    // Clamped so more bytes than the total still show a full bar.
    return std::clamp(double(status.received) / double(status.total), 0.0, 1.0);
}

} // namespace marlix

#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

namespace marlix {

std::optional<QString> updateStatusText(const UpdateStatus &status)
{
    const AppTexts &texts = currentTexts();
    switch (status.stage) {
    case UpdateStage::idle:
        return std::nullopt;
    case UpdateStage::downloading: {
        QString text = texts.downloadingUpdate();
        // The sizes are appended only when a total is known, for example "· 1.5 / 3.0 MB".
        if (status.total >= 1)
            text += QStringLiteral(" · ") + megabytesText(status.received) + QStringLiteral(" / ")
                + megabytesText(status.total) + QStringLiteral(" MB");
        return text;
    }
    case UpdateStage::verifying:
        return texts.checkingFile();
    case UpdateStage::ready:
        return texts.openingInstaller();
    case UpdateStage::failed:
        return texts.updateDownloadFailed();
    }
    // Reached only for a value outside the enum's listed stages.
    return std::nullopt;
}

// The updater ------------------------------------------------------------------------------------

Updater::Updater(UpdaterOptions options, QObject *parent) : QObject(parent), options_(std::move(options)) {}

Updater::~Updater() = default;

// Emits even when the new status equals the old one.
void Updater::setStatus(UpdateStatus status)
{
    status_ = std::move(status);
    emit statusChanged();
}

void Updater::failUpdate(QString reason)
{
    // A failure clears the byte counts and keeps only the reason.
    setStatus({UpdateStage::failed, 0, 0, std::move(reason)});
}

void Updater::reportUpdateProgress(UpdateStage stage, std::int64_t received, std::int64_t total)
{
    setStatus({stage, received, total, std::nullopt});
}

void Updater::resetUpdater()
{
    // Every running download compares its own generation with this one after each await, so it
    // sees the change, removes its file and returns cancelled.
    ++generation_;
    // The running download holds the client too; aborting ends its wait at once.
    if (reply_)
        reply_->abort();
    reply_.clear();
    // Drops only the updater's share; a running download holds its own copy of the client.
    client_.reset();
    setStatus({});
}

QCoro::Task<std::optional<UpdateInfo>> Updater::fetchUpdateInfo()
{
    try {
        // Missing options fall back to the platform defaults on each call.
        const auto clock = options_.clock ? options_.clock : systemClock();
        const auto sleeper = options_.sleeper ? options_.sleeper : timerSleeper();
        const QString base = options_.siteBase.isEmpty() ? siteBaseUrl() : options_.siteBase;
        auto applyFormat = options_.applyItemFormat;
        if (!applyFormat)
            applyFormat = [](const Json &value) { detach(applyManifestItemFormat(value)); };

        // The time in the query gives each request a distinct address, so a cached copy is not
        // served.
        const QUrl url(base + QStringLiteral("latest.json?t=") + QString::number(clock->nowMs()));
        // The manager lives in the coroutine frame until it returns, outliving the reply it made.
        auto network = std::make_shared<QNetworkAccessManager>();
        QNetworkRequest request(url);
        ReplyPtr reply(network->get(request));
        auto watch = std::make_shared<Watch>();
        watch->reply = reply.get();
        QPointer<QNetworkReply> guard = reply.get();
        // Aborts as soon as more than 1 MiB arrived instead of waiting for the body to end.
        connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [guard](qint64 received, qint64) {
            if (guard && received > kMaxManifestBytes)
                guard->abort();
        });
        // With `total` set, the whole request, headers and body, must finish within 6 s.
        detach(watchSilence(watch, sleeper, kManifestTimeout, true));
        co_await reply.get();
        watch->finished = true;
        // Aborts by the watchdog or the size cap end here as reply errors.
        if (watch->timedOut || reply->error() != QNetworkReply::NoError)
            co_return std::nullopt;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            co_return std::nullopt;
        const QByteArray body = reply->readAll();
        // Checked again because the cap in the progress handler acts only on progress reports.
        if (body.size() > kMaxManifestBytes)
            co_return std::nullopt;
        auto manifest = tryParseJson(std::string_view(body.constData(), std::size_t(body.size())));
        if (!manifest)
            co_return std::nullopt;
        co_return readUpdateManifest(*manifest, base, applyFormat);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> Updater::isUpdateDismissed(QString version)
{
    const auto clock = options_.clock ? options_.clock : systemClock();
    const auto store = options_.store ? options_.store : secureStore();
    // A missing stored value gives none, which isDismissalActive treats as not dismissed.
    const auto stored = co_await store->read(kUpdateDismissedKey);
    co_return isDismissalActive(stored, version, clock->nowMs());
}

QCoro::Task<> Updater::rememberUpdateDismissed(QString version)
{
    const auto clock = options_.clock ? options_.clock : systemClock();
    const auto store = options_.store ? options_.store : secureStore();
    co_await store->write(kUpdateDismissedKey, dismissalValue(version, clock->nowMs()));
}

namespace {

// One running download: the file and digest it feeds, and what it has seen.
struct DownloadRun {
    // Shared through a shared_ptr by the reply's handlers and the coroutine, so it outlives
    // whichever finishes last.
    QFile file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    std::int64_t received = 0;
    // The progress total: the Content-Length when the reply has one, else the manifest size.
    std::int64_t expected = 0;
    // The reply's own Content-Length; -1 without one.
    std::int64_t announced = -1;
    // Zero when the manifest gave no size; then neither the length cap nor the final size check
    // applies.
    std::int64_t manifestSize = 0;
    bool tooLong = false;
    bool writeFailed = false;
    std::shared_ptr<AsyncEvent> done = std::make_shared<AsyncEvent>();
};

void removeQuietly(const QString &path)
{
    if (QFile::exists(path))
        QFile::remove(path);
}

} // namespace

QCoro::Task<InstallResult> Updater::downloadAndRunInstaller(UpdateInfo info)
{
    // A second tap during a download or check returns at once; idle, ready and failed allow a new
    // run.
    if (status_.stage == UpdateStage::downloading || status_.stage == UpdateStage::verifying)
        co_return InstallResult::alreadyRunning;

    QPointer<Updater> self = this;
    // Taking a new generation makes any older run stop reporting and remove its file.
    const std::uint64_t generation = ++generation_;
    const auto sleeper = options_.sleeper ? options_.sleeper : timerSleeper();
    const QString tempFolder = options_.tempFolder.isEmpty() ? desktopServices().tempFolder() : options_.tempFolder;
    std::function<bool(const QString &)> startProgram = options_.startProgram;
    if (!startProgram)
        startProgram = [](const QString &file) { return desktopServices().startProgram(file); };
    auto exitApplication = options_.exitApplication ? options_.exitApplication
                                                    : std::function<void()>([] { desktopServices().exitApplication(0); });

    // Reported before the checks, so even an immediate failure is seen moving from downloading to
    // failed.
    reportUpdateProgress(UpdateStage::downloading, 0, 0);
    const auto setup = setupFileOf(info);
    if (!setup || !isVersionSafeInFileName(info.version)) {
        failUpdate(QStringLiteral("no-file"));
        co_return InstallResult::failed;
    }
    const QUrl url(setup->url, QUrl::StrictMode);
    if (!isAllowedInstallerUrl(url)) {
        failUpdate(QStringLiteral("no-file"));
        co_return InstallResult::failed;
    }
    const QString path = installerPathFor(tempFolder, info.version);

    // Always removes the file but changes status only for the current run, so a superseded run
    // cannot overwrite a newer run's status.
    auto fail = [&](const QString &reason) {
        removeQuietly(path);
        if (self && self->isCurrent(generation)) {
            self->client_.reset();
            self->failUpdate(reason);
        }
        return InstallResult::failed;
    };

    auto run = std::make_shared<DownloadRun>();
    run->manifestSize = setup->size;
    // Removes a leftover file first, since NewOnly refuses to open an existing one.
    removeQuietly(path);
    run->file.setFileName(path);
    // A new file only this user may touch: nobody can swap it between the check and the start.
    if (!run->file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        co_return fail(QStringLiteral("network"));
    }

    reportUpdateProgress(UpdateStage::downloading, 0, setup->size);
    client_ = std::make_shared<QNetworkAccessManager>();
    auto client = client_;
    QNetworkRequest request(url);
    // Asks for the body unencoded, so the bytes counted and hashed are the file's own and can
    // match Content-Length and the manifest size.
    request.setRawHeader("accept-encoding", "identity");
    // With this policy each redirect waits until redirectAllowed is emitted by the handler below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    ReplyPtr reply(client->get(request));
    QNetworkReply *raw = reply.get();
    reply_ = raw;
    auto watch = std::make_shared<Watch>();
    watch->reply = raw;

    // A redirect must keep to the same rule as the manifest's address.
    connect(raw, &QNetworkReply::redirected, raw, [raw](const QUrl &target) {
        if (isAllowedInstallerUrl(target))
            emit raw->redirectAllowed();
        else
            raw->abort();
    });
    // Recomputed on each header arrival, since a redirect brings new headers.
    connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, run, watch] {
        ++watch->activity;
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        run->announced = length.isValid() ? length.toLongLong() : -1;
        run->expected = length.isValid() ? length.toLongLong() : run->manifestSize;
    });
    connect(raw, &QNetworkReply::readyRead, raw, [this, self, generation, raw, run, watch] {
        ++watch->activity;
        // A non-200 body is drained and discarded so it is neither written nor hashed; the status
        // is judged after the reply finishes.
        if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
            raw->readAll();
            return;
        }
        const QByteArray chunk = raw->readAll();
        if (chunk.isEmpty())
            return;
        run->received += chunk.size();
        // Example: the manifest says 1000 bytes and 1200 have arrived, so the reply is aborted and
        // the run fails with "size".
        if (run->manifestSize >= 1 && run->received > run->manifestSize) {
            // Longer than announced: no point in taking more.
            run->tooLong = true;
            raw->abort();
            return;
        }
        if (run->file.write(chunk) != chunk.size()) {
            run->writeFailed = true;
            raw->abort();
            return;
        }
        run->hash.addData(chunk);
        // Only the current run reports progress; an older run keeps writing until its abort ends
        // it.
        if (self && isCurrent(generation))
            reportUpdateProgress(UpdateStage::downloading, run->received, run->expected);
    });
    // Aborted replies also emit finished, so this wait ends for every outcome.
    connect(raw, &QNetworkReply::finished, raw, [run] { run->done->set(); });
    detach(watchSilence(watch, sleeper, kInstallerSilenceTimeout, false));

    co_await awaitEvent(run->done);
    watch->finished = true;
    run->file.close();

    // A reset during the download ends here without reporting, and the partial file is removed.
    if (!self || !self->isCurrent(generation)) {
        removeQuietly(path);
        co_return InstallResult::cancelled;
    }
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (run->tooLong)
        co_return fail(QStringLiteral("size"));
    // Status 0 means no HTTP status arrived, as with an abort before the headers; that case falls
    // through to "network" below. Example: 404 gives "http-404".
    if (status != 0 && status != 200)
        co_return fail(QStringLiteral("http-") + QString::number(status));
    // A body shorter than its Content-Length was cut off, whether or not the connection's end
    // was reported as an error (under load it sometimes is not).
    const bool cutShort = run->announced >= 0 && run->received < run->announced;
    // The final status != 200 catches status 0 left from the line above.
    if (watch->timedOut || run->writeFailed || cutShort || raw->error() != QNetworkReply::NoError || status != 200)
        co_return fail(QStringLiteral("network"));

    reportUpdateProgress(UpdateStage::verifying, run->received, run->expected);
    // Lets queued events run after the verifying report, so a reset issued meanwhile is seen by
    // the check below.
    co_await yieldToEventLoop();
    if (!self || !self->isCurrent(generation)) {
        removeQuietly(path);
        co_return InstallResult::cancelled;
    }
    const QString digest = QString::fromLatin1(run->hash.result().toHex());
    // The hex text is lower-case, matching the digest that readUpdateManifest lower-cased.
    if (digest != setup->sha256)
        co_return fail(QStringLiteral("checksum"));
    // Applied only when the manifest gave a size; otherwise only the digest and the Content-Length
    // checks hold.
    if (setup->size >= 1 && setup->size != run->received)
        co_return fail(QStringLiteral("size"));

    reportUpdateProgress(UpdateStage::ready, run->received, run->expected);
    co_await yieldToEventLoop();
    // Dismissed while checking or about to start: nothing runs.
    if (!self || !self->isCurrent(generation)) {
        removeQuietly(path);
        co_return InstallResult::cancelled;
    }
    bool started = false;
    try {
        // A throwing startProgram counts as not started and ends as a "network" failure.
        started = startProgram(path);
    } catch (...) {
        started = false;
    }
    if (!started)
        co_return fail(QStringLiteral("network"));
    // The app exits only after the installer has started.
    exitApplication();
    co_return InstallResult::started;
}

Updater &updater()
{
    // Created on first call and never deleted, so it lasts until the process ends.
    static Updater *instance = new Updater;
    return *instance;
}

} // namespace marlix
