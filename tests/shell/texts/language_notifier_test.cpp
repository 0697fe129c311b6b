#include "shell/texts/language_notifier.h"

#include "core/async_utils.h"
#include "core/secure_store.h"
#include "shell/texts/app_texts.h"
#include "support/run_task.h"

#include "print_qstring.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace marlix {
namespace {

using test::runTask;

// Installs a fresh in-memory store as the app's store for one test.
class LanguageNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = secureStore();
        setSecureStore(store_);
    }
    void TearDown() override { setSecureStore(saved_); }

    std::optional<std::string> stored() const
    {
        auto it = store_->values().find(languageStoreKey);
        if (it == store_->values().end())
            return std::nullopt;
        return it->second;
    }

    std::shared_ptr<InMemorySecureStore> store_ = std::make_shared<InMemorySecureStore>();

private:
    std::shared_ptr<SecureStore> saved_;
};

TEST_F(LanguageNotifierTest, StartsInModernStandardArabic)
{
    LanguageNotifier notifier;
    EXPECT_EQ(notifier.language(), AppLanguage::ar);
}

TEST_F(LanguageNotifierTest, LoadTakesOnlyAnExactStoredName)
{
    struct Case {
        std::optional<std::string> stored;
        AppLanguage expected;
        bool notified;
    };
    const Case cases[] = {
        {std::nullopt, AppLanguage::ar, false},
        {"arEg", AppLanguage::arEg, true},
        {"de", AppLanguage::de, true},
        {"ar", AppLanguage::ar, true},
        {"AR", AppLanguage::ar, false},
        {"ar-EG", AppLanguage::ar, false},
        {"arabic", AppLanguage::ar, false},
        {"", AppLanguage::ar, false},
        {"AppLanguage.de", AppLanguage::ar, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.value_or("<nothing>"));
        store_->values().clear();
        if (c.stored)
            store_->values()[languageStoreKey] = *c.stored;
        LanguageNotifier notifier;
        QSignalSpy spy(&notifier, &LanguageNotifier::changed);
        runTask(notifier.loadLanguage());
        EXPECT_EQ(notifier.language(), c.expected);
        EXPECT_EQ(spy.count(), c.notified ? 1 : 0);
    }
}

TEST_F(LanguageNotifierTest, AFailingStoreCountsAsNothingStored)
{
    store_->values()[languageStoreKey] = "fr";
    store_->setFailReads(true);
    LanguageNotifier notifier;
    QSignalSpy spy(&notifier, &LanguageNotifier::changed);
    EXPECT_NO_THROW(runTask(notifier.loadLanguage()));
    EXPECT_EQ(notifier.language(), AppLanguage::ar);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(LanguageNotifierTest, SettingStoresANewChoiceAndNotifiesOnce)
{
    struct Case {
        const char *name;
        std::vector<AppLanguage> sets;   // in order, on one notifier starting in Arabic
        bool clearStoreBeforeLast;
        bool failWrites;
        AppLanguage language;
        std::optional<std::string> stored;
        int notified;
    };
    const Case cases[] = {
        {"a new language", {AppLanguage::arEg}, false, false, AppLanguage::arEg, "arEg", 1},
        {"the current language", {AppLanguage::ar}, false, false, AppLanguage::ar, std::nullopt, 0},
        {"the same one twice", {AppLanguage::ru, AppLanguage::ru}, true, false, AppLanguage::ru, std::nullopt, 1},
        // A failed write keeps the choice for this run and still tells the listeners.
        {"a failed write", {AppLanguage::fr}, false, true, AppLanguage::fr, std::nullopt, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store_->values().clear();
        store_->setFailWrites(c.failWrites);
        LanguageNotifier notifier;
        QSignalSpy spy(&notifier, &LanguageNotifier::changed);
        for (std::size_t i = 0; i < c.sets.size(); ++i) {
            if (c.clearStoreBeforeLast && i + 1 == c.sets.size())
                store_->values().clear();
            EXPECT_NO_THROW(runTask(notifier.setLanguage(c.sets[i])));
        }
        EXPECT_EQ(notifier.language(), c.language);
        EXPECT_EQ(stored(), c.stored);
        EXPECT_EQ(spy.count(), c.notified);
    }
    store_->setFailWrites(false);
}

TEST_F(LanguageNotifierTest, TheChoiceSurvivesARestartUntilItIsRemoved)
{
    {
        LanguageNotifier first;
        runTask(first.setLanguage(AppLanguage::de));
    }
    LanguageNotifier second;
    runTask(second.loadLanguage());
    EXPECT_EQ(second.language(), AppLanguage::de);
    EXPECT_EQ(textsOf(second.language()).settings(), u"Einstellungen");

    runTask(store_->remove(languageStoreKey));
    LanguageNotifier third;
    runTask(third.loadLanguage());
    EXPECT_EQ(third.language(), AppLanguage::ar);
}

// A store whose writes wait until the test opens the gate.
class GatedStore final : public SecureStore {
public:
    QCoro::Task<std::optional<std::string>> read(std::string key) override { return inner.read(std::move(key)); }
    QCoro::Task<> write(std::string key, std::string value) override
    {
        co_await awaitEvent(gate);
        co_await inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(std::string key) override { return inner.remove(std::move(key)); }

    std::shared_ptr<AsyncEvent> gate = std::make_shared<AsyncEvent>();
    InMemorySecureStore inner;
};

TEST_F(LanguageNotifierTest, TextsFollowTheNewLanguageWhileTheWriteRuns)
{
    auto gated = std::make_shared<GatedStore>();
    setSecureStore(gated);
    LanguageNotifier &notifier = languageNotifier();
    const AppLanguage before = notifier.language();
    ASSERT_NE(before, AppLanguage::fr);
    QSignalSpy spy(&notifier, &LanguageNotifier::changed);

    QCoro::Task<> pending = notifier.setLanguage(AppLanguage::fr);
    QCoreApplication::processEvents();
    EXPECT_EQ(&currentTexts(), &textsOf(AppLanguage::fr));
    EXPECT_EQ(currentTexts().cancel(), u"Annuler");
    EXPECT_EQ(spy.count(), 0); // listeners hear of it once the value is stored
    EXPECT_TRUE(gated->inner.values().empty());

    gated->gate->set();
    runTask(std::move(pending));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(gated->inner.values().at(languageStoreKey), "fr");

    // Leave the app-wide notifier as other tests expect it.
    gated->gate = std::make_shared<AsyncEvent>();
    gated->gate->set();
    runTask(notifier.setLanguage(before));
    EXPECT_EQ(&currentTexts(), &textsOf(before));
}

TEST_F(LanguageNotifierTest, StartUpLoadSetsTheAppWideLanguage)
{
    LanguageNotifier &notifier = languageNotifier();
    const AppLanguage before = notifier.language();
    store_->values()[languageStoreKey] = before == AppLanguage::ru ? "de" : "ru";
    runTask(loadLanguage());
    const AppLanguage loaded = before == AppLanguage::ru ? AppLanguage::de : AppLanguage::ru;
    EXPECT_EQ(notifier.language(), loaded);
    EXPECT_EQ(&currentTexts(), &textsOf(loaded));
    runTask(notifier.setLanguage(before));
}

} // namespace
} // namespace marlix
