#pragma once

// The app's current language: held by one LanguageNotifier, stored under "marlix_language"
// in the secure store and restored at start-up. The root app listens to changed() and
// rebuilds every screen, which then reads currentTexts() again.

#include "shell/texts/app_language.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace marlix {

class AppTexts;

inline constexpr const char *languageStoreKey = "marlix_language";

class LanguageNotifier : public QObject {
    Q_OBJECT
public:
    explicit LanguageNotifier(QObject *parent = nullptr);

    // Modern Standard Arabic until a stored choice is loaded or another one is set.
    AppLanguage language() const { return language_; }

    // Takes the stored choice when it is exactly one of the six names, and then notifies.
    // Anything else stored, nothing stored or a failing store leave the language as it is.
    QCoro::Task<> loadLanguage();

    // Sets `value`, stores its name, waits for the write, then notifies. The same language
    // again does nothing. A failed write keeps the choice for this run and still notifies,
    // so the screens never lag behind the value.
    QCoro::Task<> setLanguage(AppLanguage value);

signals:
    void changed();

private:
    AppLanguage language_ = AppLanguage::ar;
};

// The one notifier of the app, created on first use and kept until the process ends.
LanguageNotifier &languageNotifier();

// The texts of the language the app's notifier holds. Cheap: call it on every build.
const AppTexts &currentTexts();

// The start-up step: loadLanguage on the app's notifier.
QCoro::Task<> loadLanguage();

} // namespace marlix
