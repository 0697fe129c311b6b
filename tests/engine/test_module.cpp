// A stand-in application module: shows a labelled root widget and reports its arguments on the
// channel "test/started".
#include "engine/app_entry.h"
#include "engine/engine.h"
#include "engine/method_channel.h"

#include <QLabel>

MARLIX_APP_ENTRY(marlix::engine::Engine *engine, const marlix::engine::AppEntryArguments *arguments)
{
    using namespace marlix::engine;
    auto *label = new QLabel(QStringLiteral("test module"));
    label->setObjectName(QStringLiteral("testModuleRoot"));
    engine->setRootWidget(label);
    EncodableList list;
    for (const auto &argument : arguments->arguments)
        list.emplace_back(argument);
    MethodChannel channel(engine->messenger(), "test/started");
    channel.invokeMethod("started", EncodableValue(std::move(list)));
    return 0;
}
