// The move to versioned items, run through the real session, store, sync engine and server.

#include "local_note_server.h"

#include "core/app_crypto.h"
#include "core/encryption_session.h"
#include "core/item_envelope.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "core/sync_engine.h"

#include "support/run_task.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace marlix {
namespace {

using namespace std::chrono_literals;
using test::runTask;

class SyncMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        setSecureStore(std::make_shared<InMemorySecureStore>());
        setAppSupportFolder(std::filesystem::path(folder.path().toStdString()));
        sleeper->hold(SyncEngine::debounceDelay);
        installSyncEngine(initSessionHolder(), client, SyncEngineOptions{sleeper});
        account = server.signUp("migrate");
        runTask(initSessionHolder().startSession(account.email, account.token, account.uid));
        runTask(encryptionSession().setDataKey(key));
        itemFormatState().itemFormat = 2;
    }

    void TearDown() override
    {
        runTask(initSessionHolder().signOutLocally());
        encryptionSession().lockEncryptionSession();
        itemFormatState() = ItemFormatState{};
        sleeper->releaseAll();
        QCoreApplication::processEvents();
        setAppSupportFolder(std::nullopt);
    }

    std::string legacyBlob(int n)
    {
        Json data = Json::object();
        data["title"] = "note " + std::to_string(n);
        return encodeLegacyEnvelope(1000 + n, 0, AppCrypto::encryptJsonBoxNow(key, data), 2000 + n);
    }

    ItemBlobList legacyItems(int count)
    {
        ItemBlobList items;
        for (int i = 0; i < count; ++i)
            items.emplace_back("note-" + std::to_string(i), legacyBlob(i));
        return items;
    }

    bool migrated() const { return itemFormatState().migratedUsers.count(account.uid) > 0; }

    test::LocalNoteServer server;
    std::shared_ptr<NoteApiClient> client = std::make_shared<NoteApiClient>(server.baseUrl());
    std::shared_ptr<test::RecordingSleeper> sleeper = std::make_shared<test::RecordingSleeper>();
    QTemporaryDir folder;
    test::TestAccount account;
    SecretBytes key = AppCrypto::newDataKeyNow();
};

TEST_F(SyncMigrationTest, ConvertsEveryItemInBatchesAfterACleanSync)
{
    auto store = requireItemStore();
    runTask(store->putItems(legacyItems(120)));
    runTask(store->syncNow());
    int writes = 0;
    auto counting = QObject::connect(store.get(), &ItemStore::changed, [&] { ++writes; });

    runTask(migrateItemsToVersioned(account.uid));
    QObject::disconnect(counting);

    EXPECT_EQ(writes, 3); // 50, 50 and 20 items
    EXPECT_TRUE(migrated());
    for (const auto &[id, blob] : store->itemBlobs()) {
        ASSERT_TRUE(isVersionedBlob(blob)) << id;
        const auto opened = openEnvelopeNow(blob, key, id, account.uid, true);
        const int n = std::stoi(id.substr(5));
        EXPECT_EQ(opened.data.at("title"), "note " + std::to_string(n));
        EXPECT_EQ(opened.createdAt, 1000 + n);
        EXPECT_EQ(opened.updatedAt, 2000 + n);
    }
}

TEST_F(SyncMigrationTest, FailedSyncLeavesTheUserUnmarked)
{
    auto store = requireItemStore();
    runTask(store->putItems(legacyItems(3)));
    server.addFault({{"method", "GET"}, {"path", "/v1/sync"}, {"status", 500}});

    runTask(migrateItemsToVersioned(account.uid));

    EXPECT_FALSE(migrated());
    // The items are converted all the same; a later run marks the user.
    for (const auto &[id, blob] : store->itemBlobs())
        EXPECT_TRUE(isVersionedBlob(blob)) << id;
    runTask(migrateItemsToVersioned(account.uid));
    EXPECT_TRUE(migrated());
}

} // namespace
} // namespace marlix
