#include "shell/texts/qt_translations.h"

#include "print_qstring.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace marlix {
namespace {

QString qtCancel()
{
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

class QtTranslationsTest : public ::testing::Test {
protected:
    void TearDown() override { installQtTranslations(AppLanguage::en); }
};

TEST_F(QtTranslationsTest, QtsOwnTextsFollowTheLanguage)
{
    struct Row {
        AppLanguage language;
        const char *cancel;
    };
    const Row rows[] = {
        {AppLanguage::de, "Abbrechen"},
        {AppLanguage::ru, "Отмена"},
        {AppLanguage::fr, "Annuler"},
        {AppLanguage::ar, "ألغِ"},
        {AppLanguage::arEg, "ألغِ"}, // no Egyptian file: the Arabic one serves
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(appLanguageName(row.language).toStdString());
        EXPECT_TRUE(installQtTranslations(row.language));
        EXPECT_EQ(qtCancel(), QString::fromUtf8(row.cancel));
    }
    EXPECT_FALSE(installQtTranslations(AppLanguage::en));
    EXPECT_EQ(qtCancel(), u"Cancel");
}

TEST_F(QtTranslationsTest, AMissingFileLeavesQtInEnglish)
{
    ASSERT_TRUE(installQtTranslations(AppLanguage::de));
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    EXPECT_FALSE(installQtTranslations(AppLanguage::fr, empty.path()));
    EXPECT_EQ(qtCancel(), u"Cancel"); // the German file is gone too
}

} // namespace
} // namespace marlix
