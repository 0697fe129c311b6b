#include "share/share_plugin.h"

#include "common/method_arguments.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

namespace marlix::plugins {

using engine::EncodableBytes;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

QUrl mailtoLinkFor(const std::string &subject, const std::string &text)
{
    // Encoded by hand: QUrlQuery would leave "&", "=" and "+" as they are, which a mail program
    // reads as separators or spaces.
    const QByteArray query = "subject=" + QUrl::toPercentEncoding(QString::fromStdString(subject)) + "&body="
        + QUrl::toPercentEncoding(QString::fromStdString(text));
    return QUrl(QStringLiteral("mailto:?") + QString::fromLatin1(query), QUrl::StrictMode);
}

QString safeShareFileName(const std::string &name)
{
    QString text = QString::fromStdString(name);
    const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        text = text.mid(cut + 1);
    QString clean;
    for (QChar c : text) {
        // Direction marks and overrides out too: "invoice\u202Efdp.sh" would show as a PDF.
        const char16_t u = c.unicode();
        const bool bidiControl = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
                                 || (u >= 0x2066 && u <= 0x2069);
        if (u >= 0x20 && u != 0x7F && !bidiControl)
            clean.append(c);
    }
    clean = clean.trimmed();
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        clean = QStringLiteral("file");
    constexpr qsizetype limit = 200;
    if (clean.toUtf8().size() > limit) {
        const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
        QString stem = clean.left(clean.size() - extension.size());
        while (!stem.isEmpty() && (stem + extension).toUtf8().size() > limit) {
            stem.chop(1);
            if (!stem.isEmpty() && stem.back().isHighSurrogate())
                stem.chop(1);
        }
        clean = stem + extension;
    }
    return clean;
}

bool opensDirectly(const QString &name)
{
    // Kinds whose usual viewers only show them; no script, program, launcher, web page or
    // document with macros among them.
    static const QStringList viewable = {
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("pdf"), QStringLiteral("txt"),
        QStringLiteral("md"), QStringLiteral("csv"), QStringLiteral("mp3"), QStringLiteral("m4a"),
        QStringLiteral("aac"), QStringLiteral("wav"), QStringLiteral("ogg"), QStringLiteral("oga"),
        QStringLiteral("opus"), QStringLiteral("flac"), QStringLiteral("mp4"), QStringLiteral("m4v"),
        QStringLiteral("mov"), QStringLiteral("webm"), QStringLiteral("mkv"),
    };
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    return viewable.contains(name.mid(dot + 1).toLower());
}

SharePlugin::SharePlugin(engine::BinaryMessenger *messenger, std::shared_ptr<DesktopOpener> opener, QString temporaryRoot)
    : channel_(messenger, shareChannelName), opener_(std::move(opener)), temporaryRoot_(std::move(temporaryRoot))
{
    channel_.setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        if (call.method == "shareText") {
            auto text = textArgument(call.arguments, "text");
            if (!text) {
                result->error("bad_arguments", "\"shareText\" needs a \"text\" text.");
                return;
            }
            const std::string subject = textArgument(call.arguments, "subject").value_or(std::string());
            result->success(EncodableValue(opener_->openUrl(mailtoLinkFor(subject, *text))));
        } else if (call.method == "shareFile") {
            const auto *bytes = call.arguments.find("bytes");
            auto name = textArgument(call.arguments, "name");
            if (!bytes || !bytes->is<EncodableBytes>() || !name) {
                result->error("bad_arguments", "\"shareFile\" needs \"bytes\" and a \"name\" text.");
                return;
            }
            const auto &data = *bytes->getIf<EncodableBytes>();
            const QByteArray content(reinterpret_cast<const char *>(data.data()), static_cast<qsizetype>(data.size()));
            result->success(EncodableValue(shareFile(content, safeShareFileName(*name))));
        } else {
            result->notImplemented();
        }
    });
}

// The shared files go with the process: they are copies of what the notes already hold.
SharePlugin::~SharePlugin() = default;

bool SharePlugin::shareFile(const QByteArray &bytes, const QString &safeName)
{
    // The name comes from note data: anything the desktop might run rather than show is saved
    // with a harmless extension, and its folder is shown instead.
    const bool direct = opensDirectly(safeName);
    const QString name = direct ? safeName : safeName + QStringLiteral(".download");
    if (!folder_) {
        const QString root = temporaryRoot_.isEmpty() ? QDir::tempPath() : temporaryRoot_;
        // QTemporaryDir makes its folder readable by its owner only.
        folder_ = std::make_unique<QTemporaryDir>(QDir(root).filePath(QStringLiteral("marlix-note-share-XXXXXX")));
        if (!folder_->isValid()) {
            folder_.reset();
            return false;
        }
    }
    // One subfolder per file, so two attachments of the same name never meet.
    const QString subfolder = folder_->filePath(QString::number(++shared_));
    if (!QDir().mkdir(subfolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    const QString path = QDir(subfolder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        return false;
    }
    file.close();
    return opener_->openUrl(QUrl::fromLocalFile(direct ? path : subfolder));
}

} // namespace marlix::plugins
