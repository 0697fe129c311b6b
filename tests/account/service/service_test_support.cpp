#include "service_test_support.h"

#include "support/run_task.h"

#include "shell/texts/language_notifier.h"

namespace marlix::test {

std::shared_ptr<InMemorySecureStore> useEnglishOnMemoryStore()
{
    auto store = std::make_shared<InMemorySecureStore>();
    setSecureStore(store);
    runTask(languageNotifier().setLanguage(AppLanguage::en));
    return store;
}

} // namespace marlix::test
