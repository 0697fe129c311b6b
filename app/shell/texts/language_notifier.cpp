#include "shell/texts/language_notifier.h"

#include "core/secure_store.h"

#include <QPointer>

#include <exception>

namespace marlix {

LanguageNotifier::LanguageNotifier(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<> LanguageNotifier::loadLanguage()
{
    QPointer<LanguageNotifier> self(this);
    const std::shared_ptr<SecureStore> store = secureStore();
    std::optional<std::string> stored;
    try {
        stored = co_await store->read(languageStoreKey);
    } catch (const std::exception &) {
        co_return; // a failing store counts as nothing stored
    }
    if (!self || !stored)
        co_return;
    const std::optional<AppLanguage> value = appLanguageFromName(*stored);
    if (!value)
        co_return;
    self->language_ = *value;
    emit self->changed();
}

QCoro::Task<> LanguageNotifier::setLanguage(AppLanguage value)
{
    if (value == language_)
        co_return;
    // Set before the write, so texts built while it runs already use the new language.
    language_ = value;
    QPointer<LanguageNotifier> self(this);
    const std::shared_ptr<SecureStore> store = secureStore();
    try {
        co_await store->write(languageStoreKey, appLanguageName(value).toStdString());
    } catch (const std::exception &) {
        // Like every preference write: the choice holds for this run; the next start shows
        // what was stored last.
    }
    if (self)
        emit self->changed();
}

LanguageNotifier &languageNotifier()
{
    static LanguageNotifier *const notifier = new LanguageNotifier;
    return *notifier;
}

const AppTexts &currentTexts()
{
    return textsOf(languageNotifier().language());
}

QCoro::Task<> loadLanguage()
{
    co_await languageNotifier().loadLanguage();
}

} // namespace marlix
