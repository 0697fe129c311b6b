#pragma once

// The platform's file-open and save-file dialogs as attachments use them. The open dialog gives a
// path only, so the size limit is checked before a byte is read; the save dialog writes given
// bytes under a suggested name. Tests give their own.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace marlix {

class AttachmentFileDialogs {
public:
    virtual ~AttachmentFileDialogs() = default;
    // One file of any type; none when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFilePath(QWidget *context) = 0;
    // True once the bytes are written at the chosen place; false when cancelled. Throws when
    // writing failed (an older file at that place stays as it was).
    virtual QCoro::Task<bool> saveFile(QWidget *context, QString suggestedName, QByteArray bytes) = 0;
};

std::shared_ptr<AttachmentFileDialogs> platformAttachmentDialogs();

} // namespace marlix
