#include "workspace/editor/attachment_format.h"

#include <QRegularExpression>

#include <cmath>

namespace marlix {

const QStringList &imageExtensions()
{
    static const QStringList extensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("bmp"),
                                        QStringLiteral("heic")};
    return extensions;
}

bool isImageAttachment(const AttachmentRecord &attachment)
{
    return imageExtensions().contains(fileExtension(attachment));
}

QString attachmentSizeText(qint64 size)
{
    constexpr qint64 mib = 1'048'576;
    QString number;
    if (size >= mib) {
        const double x = double(size) / double(mib);
        number = x >= 10 ? QString::number(std::llround(x)) : QString::number(x, 'f', 1);
        number += QStringLiteral(" MB");
    } else {
        number = QString::number((std::max<qint64>(size, 0) + 1023) / 1024) + QStringLiteral(" KB");
    }
    return QChar(0x2066) + number + QChar(0x2069);
}

QString attachmentMimeType(const AttachmentRecord &attachment)
{
    static const std::pair<const char *, const char *> table[] = {
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"heic", "image/heic"},
        {"pdf", "application/pdf"},
        {"txt", "text/plain"},
        {"doc", "application/msword"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xls", "application/vnd.ms-excel"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"ppt", "application/vnd.ms-powerpoint"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"mp4", "video/mp4"},
        {"zip", "application/zip"},
    };
    const QString extension = fileExtension(attachment);
    for (const auto &[ext, type] : table)
        if (extension == QLatin1String(ext))
            return QString::fromLatin1(type);
    return QStringLiteral("application/octet-stream");
}

AttachmentIconKind attachmentIcon(const AttachmentRecord &attachment)
{
    const QString extension = fileExtension(attachment);
    auto in = [&](std::initializer_list<const char *> list) {
        for (const char *item : list)
            if (extension == QLatin1String(item))
                return true;
        return false;
    };
    if (imageExtensions().contains(extension))
        return AttachmentIconKind::image;
    if (in({"pdf"}))
        return AttachmentIconKind::pdf;
    if (in({"mp3", "m4a", "wav", "ogg"}))
        return AttachmentIconKind::audio;
    if (in({"mp4", "mov", "mkv"}))
        return AttachmentIconKind::video;
    if (in({"doc", "docx", "txt"}))
        return AttachmentIconKind::document;
    return AttachmentIconKind::file;
}

QString fileNameOfPath(const QString &path)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const auto parts = path.split(separators);
    return parts.isEmpty() ? path : parts.last();
}

QString safeAttachmentFileName(const QString &name)
{
    QString result;
    for (QChar c : fileNameOfPath(name)) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
        const bool direction = (u >= 0x200E && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        const bool forbidden = QStringLiteral("<>:\"/\\|?*").contains(c);
        if (control || direction)
            continue;
        result += forbidden ? QChar(u'_') : c;
    }
    // Windows drops trailing dots and spaces, and a name of dots alone names a folder.
    while (!result.isEmpty() && (result.endsWith(u'.') || result.endsWith(u' ')))
        result.chop(1);
    result = result.trimmed();
    if (result.isEmpty())
        return QStringLiteral("attachment");
    static const QRegularExpression reserved(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(result).hasMatch())
        result.prepend(u'_');
    constexpr int kMaxLength = 200;
    if (result.size() > kMaxLength) {
        const int dot = result.lastIndexOf(u'.');
        const QString extension = dot > 0 && result.size() - dot <= 16 ? result.mid(dot) : QString();
        result = result.left(kMaxLength - extension.size()) + extension;
        if (result.at(kMaxLength - extension.size() - 1).isHighSurrogate())
            result.remove(kMaxLength - extension.size() - 1, 1);
    }
    return result;
}

} // namespace marlix
