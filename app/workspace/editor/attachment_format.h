#pragma once

// What the editor shows about an attachment without opening it: whether it is an image, its
// size as text, its MIME type, its icon group, and a file name safe to save under.

#include "core/files_service.h"
#include "core/note_record.h"

#include <QString>
#include <QStringList>

namespace marlix {

// The largest plain file: with the nonce and tag that sealing adds, a blob of at most 50 MiB.
inline constexpr qint64 kMaxAttachmentBytes = FilesService::maxFileSize;
static_assert(kMaxAttachmentBytes == 52'428'772);

const QStringList &imageExtensions();
bool isImageAttachment(const AttachmentRecord &attachment);

// "1.0 MB", "15 MB", "1024 KB", "0 KB", wrapped in a left-to-right isolate.
QString attachmentSizeText(qint64 size);

QString attachmentMimeType(const AttachmentRecord &attachment);

enum class AttachmentIconKind { image, pdf, audio, video, document, file };
AttachmentIconKind attachmentIcon(const AttachmentRecord &attachment);

// The name as a save dialog may propose it: its last path part, without control characters,
// direction marks or the characters Windows forbids, never "." or ".." or a reserved device
// name, at most 200 characters with its extension kept. "attachment" when nothing is left.
QString safeAttachmentFileName(const QString &name);

// The name of a file from its path: the text after the last "/" or "\".
QString fileNameOfPath(const QString &path);

} // namespace marlix
