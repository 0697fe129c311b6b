#pragma once

// The platform's file dialogs as the backup and export page uses them: pick one file and read its
// bytes, or offer a proposed name and write bytes to the chosen path. Tests give their own.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

class QWidget;

namespace marlix {

struct PickedFile {
    QString name; // the file's name without its folder
    QByteArray bytes;
};

// Writing the chosen file failed; nothing is left under its name (an older file there stays).
class FileSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // None when the user cancels.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile(QWidget *context) = 0;
    // The chosen path once the bytes are written; none when the user cancels. FileSaveError when
    // the bytes could not be written.
    virtual QCoro::Task<std::optional<QString>> saveFile(QWidget *context, QString proposedName, QByteArray bytes) = 0;
};

// Writes the whole of `bytes` to `path` through a sibling temporary file that replaces it only
// when complete; FileSaveError otherwise.
void saveBytesAtomically(const QString &path, const QByteArray &bytes);

// Qt's file dialogs and an atomic write.
std::shared_ptr<FileDialogs> platformFileDialogs();

} // namespace marlix
