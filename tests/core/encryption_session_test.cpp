#include "core/encryption_session.h"
#include "core/secure_store.h"
#include "core/state_error.h"

#include "store_test_support.h"
#include "support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace marlix {
namespace {

using test::keyOf;
using test::runTask;

class EncryptionSessionTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemorySecureStore> secure = std::make_shared<InMemorySecureStore>();
    EncryptionSession session{secure};
    QSignalSpy changed{&session, &EncryptionSession::changed};
    QSignalSpy dropped{&session, &EncryptionSession::dataKeyDropped};
};

TEST_F(EncryptionSessionTest, RequireDataKeyFailsWhileLocked)
{
    try {
        session.requireDataKey();
        FAIL() << "no error";
    } catch (const StateError &e) {
        EXPECT_STREQ(e.what(), "EncryptionSession is locked.");
    }
    runTask(session.setDataKey(keyOf('k')));
    EXPECT_TRUE(session.requireDataKey() == keyOf('k'));
}

TEST_F(EncryptionSessionTest, NotificationsOfSetAndLock)
{
    session.lockEncryptionSession();
    EXPECT_EQ(changed.count(), 0) << "locking without a key is silent";

    runTask(session.setDataKey(keyOf('k')));
    runTask(session.setDataKey(keyOf('k')));
    EXPECT_EQ(changed.count(), 2) << "setting the same key again still notifies";
    EXPECT_EQ(dropped.count(), 0);

    runTask(session.setDataKey(keyOf('j')));
    EXPECT_EQ(dropped.count(), 1) << "another key drops what the old one opened";

    session.lockEncryptionSession();
    EXPECT_FALSE(session.hasDataKey());
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(dropped.count(), 2);
}

TEST_F(EncryptionSessionTest, RestoreNeverReadsAKeyBack)
{
    secure->values()["marlix_dek_u1"] = "plain key of an old version";
    secure->values()["marlix_locked_dek_u1"] = "wrapped";
    EXPECT_FALSE(runTask(session.restoreDataKey("u1")));
    EXPECT_FALSE(secure->values().contains("marlix_dek_u1"));
    EXPECT_TRUE(secure->values().contains("marlix_locked_dek_u1"));

    secure->setFailWrites(true);
    EXPECT_FALSE(runTask(session.restoreDataKey("u1")));

    runTask(session.setDataKey(keyOf('k')));
    EXPECT_TRUE(runTask(session.restoreDataKey("u1")));
}

TEST_F(EncryptionSessionTest, LockedCopyIsBestEffort)
{
    runTask(session.storeLockedDataKey("u1", "wrapped"));
    EXPECT_EQ(runTask(session.loadLockedDataKey("u1")), "wrapped");
    EXPECT_EQ(runTask(session.loadLockedDataKey("u2")), std::nullopt);

    secure->setFailWrites(true);
    EXPECT_NO_THROW(runTask(session.storeLockedDataKey("u1", "other")));
    secure->setFailReads(true);
    EXPECT_EQ(runTask(session.loadLockedDataKey("u1")), std::nullopt);
}

TEST_F(EncryptionSessionTest, ForgetDropsTheKeyAndBothEntries)
{
    runTask(session.setDataKey(keyOf('k')));
    secure->values()["marlix_dek_u1"] = "old";
    secure->values()["marlix_locked_dek_u1"] = "wrapped";
    secure->values()["marlix_locked_dek_u2"] = "other user";
    changed.clear();

    runTask(session.forgetStoredKeys("u1"));

    EXPECT_FALSE(session.hasDataKey());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(secure->values(), (std::map<std::string, std::string>{{"marlix_locked_dek_u2", "other user"}}));
}

TEST_F(EncryptionSessionTest, ForgetWithAFailingStoreStillDropsTheKeyNotifiesAndReports)
{
    runTask(session.setDataKey(keyOf('k')));
    changed.clear();
    dropped.clear();
    secure->setFailWrites(true);

    EXPECT_THROW(runTask(session.forgetStoredKeys("u1")), SecureStoreError);
    EXPECT_FALSE(session.hasDataKey());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(dropped.count(), 1);
}

} // namespace
} // namespace marlix
