#include "notifications/toast_content.h"

#include <QXmlStreamReader>

namespace marlix::notifications {

namespace {
constexpr QStringView soundPrefix = u"ms-winsoundevent:Notification.";
}

std::optional<ToastContent> readToastContent(const QString &xml)
{
    QXmlStreamReader reader(xml);
    ToastContent content;
    bool sawToast = false;
    int texts = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = reader.name();
        const auto attributes = reader.attributes();
        if (name == u"toast") {
            sawToast = true;
            content.launch = attributes.value(QLatin1String("launch")).toString();
        } else if (name == u"text") {
            const QString text = reader.readElementText();
            if (texts == 0)
                content.title = text;
            else if (texts == 1)
                content.body = text;
            ++texts;
        } else if (name == u"audio") {
            content.silent = attributes.value(QLatin1String("silent")) == u"true";
            const auto src = attributes.value(QLatin1String("src"));
            if (src.startsWith(soundPrefix))
                content.soundName = src.mid(soundPrefix.size()).toString();
            content.loops = attributes.value(QLatin1String("loop")) == u"true";
        }
    }
    if (reader.hasError() || !sawToast)
        return std::nullopt;
    return content;
}

QString freedesktopSoundName(const ToastContent &content)
{
    if (content.silent || content.soundName.isEmpty())
        return {};
    if (content.soundName.startsWith(u"Looping.Call"))
        return QStringLiteral("phone-incoming-call");
    if (content.soundName.startsWith(u"Looping.Alarm"))
        return QStringLiteral("alarm-clock-elapsed");
    return QStringLiteral("message-new-instant");
}

} // namespace marlix::notifications
