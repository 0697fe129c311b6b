#include "platform/sensitive_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace marlix::runner {

void SystemSensitiveClipboard::copySensitive(QWidget *, const std::u16string &text)
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    auto *data = new QMimeData;
    data->setText(QString::fromStdU16String(text));
    data->setData(QLatin1String(passwordManagerHintFormat), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data, QClipboard::Clipboard);
}

void SystemSensitiveClipboard::clearIfSame(QWidget *, const std::u16string &text)
{
    auto *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return;
    if (data->text() == QString::fromStdU16String(text))
        clipboard->clear(QClipboard::Clipboard);
}

} // namespace marlix::runner
