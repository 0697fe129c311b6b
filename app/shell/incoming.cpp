#include "shell/incoming.h"

namespace marlix {

void IncomingFilesNotifier::setFiles(std::optional<QStringList> files)
{
    files_ = std::move(files);
    emit changed();
}

void IncomingSharedItemNotifier::setItem(std::optional<SharedItem> item)
{
    item_ = std::move(item);
    emit changed();
}

IncomingFilesNotifier &incomingFiles()
{
    static auto *notifier = new IncomingFilesNotifier();
    return *notifier;
}

IncomingSharedItemNotifier &incomingSharedItem()
{
    static auto *notifier = new IncomingSharedItemNotifier();
    return *notifier;
}

void handleIncomingCall(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result)
{
    if (call.method == "files") {
        if (const auto *list = call.arguments.getIf<engine::EncodableList>()) {
            QStringList paths;
            for (const auto &item : *list) {
                const auto *text = item.getIf<std::string>();
                if (text && !text->empty())
                    paths.push_back(QString::fromStdString(*text));
            }
            if (!paths.isEmpty())
                incomingFiles().setFiles(std::move(paths));
        }
    }
    result->success();
}

void listenIncomingChannel(engine::BinaryMessenger *messenger)
{
    // Lives as long as the process: the runner may drop files at any time.
    static engine::MethodChannel *channel = nullptr;
    delete channel;
    channel = new engine::MethodChannel(messenger, kIncomingChannel);
    channel->setMethodCallHandler(handleIncomingCall);
}

} // namespace marlix
