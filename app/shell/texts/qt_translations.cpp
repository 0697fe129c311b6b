#include "shell/texts/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace marlix {

namespace {
std::unique_ptr<QTranslator> &installedTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}
} // namespace

bool installQtTranslations(AppLanguage language, const QString &folder)
{
    std::unique_ptr<QTranslator> &current = installedTranslator();
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    if (language == AppLanguage::en || !QCoreApplication::instance())
        return false;

    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto translator = std::make_unique<QTranslator>();
    // For ar_EG this also tries the plain "ar" file.
    if (!translator->load(localeOf(language), QStringLiteral("qtbase"), QStringLiteral("_"), dir))
        return false;
    QCoreApplication::installTranslator(translator.get());
    current = std::move(translator);
    return true;
}

} // namespace marlix
