#include "workspace/home/dropped_files.h"

#include "core/utf8_text.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace marlix {

namespace {

bool hasTextExtension(const QString &path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".txt")) || lower.endsWith(QLatin1String(".md"))
           || lower.endsWith(QLatin1String(".markdown"));
}

bool isOpenablePath(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.isReadable();
}

} // namespace

DroppedText readDroppedTextFile(const QString &path)
{
    if (!hasTextExtension(path))
        return {std::nullopt, DroppedFileProblem::notText};
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return {std::nullopt, DroppedFileProblem::unreadable};
    if (info.size() > kDroppedTextLimit)
        return {std::nullopt, DroppedFileProblem::tooLarge};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, DroppedFileProblem::unreadable};
    // One byte over the limit tells a file that grew since it was measured.
    const QByteArray bytes = file.read(kDroppedTextLimit + 1);
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, DroppedFileProblem::unreadable};
    if (bytes.size() > kDroppedTextLimit)
        return {std::nullopt, DroppedFileProblem::tooLarge};
    // Malformed sequences become U+FFFD, as in every text the app imports. The decoder keeps the
    // mark in the text, so exactly one is removed here.
    QString text = decodeUtf8Replacing(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return {text, DroppedFileProblem::none};
}

QString droppedFileTitle(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(slash + 1);
    static const QRegularExpression lastExtension(QStringLiteral("\\.[^.]*$"));
    name.remove(lastExtension);
    return name;
}

DropPlan planDrop(const QStringList &paths)
{
    DropPlan plan;
    for (const auto &path : paths) {
        if (!isOpenablePath(path)) {
            plan.kind = DropPlan::Kind::refused;
            plan.problemPath = path;
            plan.problem = DroppedFileProblem::unreadable;
            return plan;
        }
    }
    QStringList texts;
    for (const auto &path : paths) {
        auto read = readDroppedTextFile(path);
        if (!read.text) {
            if (read.problem == DroppedFileProblem::unreadable) {
                plan.kind = DropPlan::Kind::refused;
                plan.problemPath = path;
                plan.problem = read.problem;
                return plan;
            }
            plan.kind = DropPlan::Kind::attachments;
            plan.paths = paths;
            if (read.problem != DroppedFileProblem::notText) {
                plan.problemPath = path;
                plan.problem = read.problem;
            }
            return plan;
        }
        texts << *read.text;
    }
    if (texts.isEmpty())
        return plan;
    plan.kind = DropPlan::Kind::text;
    if (paths.size() == 1)
        plan.title = droppedFileTitle(paths.front());
    plan.body = texts.join(QStringLiteral("\n\n"));
    return plan;
}

} // namespace marlix
