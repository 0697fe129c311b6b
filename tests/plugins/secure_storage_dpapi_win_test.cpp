// The secure store's Windows form: the file sealed by the Data Protection API for the signed-in
// user. A blob the system does not open for this user (made for other data, or damaged) is put
// aside and never written over, like any unreadable file.
#include "secure_storage/dpapi_protection.h"
#include "secure_storage/secure_file_store.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace marlix::plugins;
using marlix::test::runTask;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct DpapiStoreFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("secure-storage.json"));

    std::shared_ptr<SecureFileStore> openStore(std::string associatedData = secureStorageAssociatedData)
    {
        return std::make_shared<SecureFileStore>(path, dpapiUserDataProtection(std::move(associatedData)));
    }
    QStringList asideFiles() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("secure-storage.json.unreadable-*")}, QDir::Files);
    }
};

} // namespace

TEST(DpapiProtection, OpensWhatItSealedOnlyUnderTheSameAssociatedData)
{
    auto protection = dpapiUserDataProtection("marlix-secure-storage/1");
    const std::string plain("{\"token\":\"t\\u00fcr-0123\"}");
    auto blob = protection->protect(plain);
    ASSERT_TRUE(blob);
    EXPECT_FALSE(blob->contains("t\\u00fcr-0123"));
    EXPECT_EQ(protection->unprotect(*blob), std::optional<std::string>(plain));
    // Sealed twice, the blobs differ: nothing about the text shows in a comparison.
    EXPECT_NE(protection->protect(plain), blob);

    EXPECT_EQ(dpapiUserDataProtection("marlix-secure-storage/2")->unprotect(*blob), std::nullopt);
    QByteArray damaged = *blob;
    damaged[damaged.size() - 5] = static_cast<char>(damaged[damaged.size() - 5] ^ 0x40);
    EXPECT_EQ(protection->unprotect(damaged), std::nullopt);
    EXPECT_EQ(protection->unprotect(QByteArray("not a blob")), std::nullopt);
    EXPECT_EQ(protection->unprotect(QByteArray()), std::nullopt);
}

TEST_F(DpapiStoreFixture, KeepsValuesAcrossRestartsWithNoPlainTextInTheFile)
{
    {
        auto store = openStore();
        runTask(store->write("marlix_session_token", "token-\xc3\xbcn\xc3\xaf"));
        runTask(store->write("marlix_theme", "dark"));
        runTask(store->remove("marlix_theme"));
    }
    auto reopened = openStore();
    EXPECT_EQ(runTask(reopened->read("marlix_session_token")), std::optional<std::string>("token-\xc3\xbcn\xc3\xaf"));
    EXPECT_EQ(runTask(reopened->read("marlix_theme")), std::nullopt);

    const QByteArray bytes = fileBytes(path);
    EXPECT_FALSE(bytes.contains("token-")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\"sealed\":true"));
    EXPECT_TRUE(bytes.contains("\"protected\":"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".new")));
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(DpapiStoreFixture, AFileTheSystemDoesNotOpenIsPutAsideAndNeverWrittenOver)
{
    struct Case {
        const char *name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"sealed for other data", [this] { runTask(openStore("another program's data")->write("k", "theirs")); }},
        {"damaged blob",
         [this] {
             runTask(openStore()->write("k", "mine"));
             QByteArray bytes = fileBytes(path);
             const qsizetype at = bytes.indexOf("\"protected\":\"") + 20;
             bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(bytes);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        c.spoil();
        const QByteArray before = fileBytes(path);

        auto store = openStore();
        EXPECT_EQ(runTask(store->read("k")), std::nullopt);
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(fileBytes(dir.filePath(aside.first())), before);

        runTask(store->write("k", "new"));
        EXPECT_EQ(runTask(openStore()->read("k")), std::optional<std::string>("new"));
        EXPECT_EQ(fileBytes(dir.filePath(aside.first())), before);
    }
}

// A store file of another user of this machine: its blob opens only with that user's key. The
// fixture was sealed by CryptProtectData, with the store's associated data, for a user named
// marlix-other under Wine (whose user is the one its environment names; it opens there as that
// user). Windows itself refuses it too: its keys are Windows' own, not Wine's.
TEST_F(DpapiStoreFixture, AFileSealedForAnotherUserIsPutAsideAndNeverWrittenOver)
{
    const QByteArray theirs = fileBytes(QStringLiteral(MARLIX_PLUGINS_TEST_DATA "/secure-storage-other-user.json"));
    ASSERT_TRUE(theirs.contains("\"sealed\":true"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(theirs);
    }

    auto store = openStore();
    EXPECT_EQ(runTask(store->read("marlix_session_token")), std::nullopt);
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(fileBytes(dir.filePath(aside.first())), theirs);

    runTask(store->write("marlix_session_token", "mine"));
    EXPECT_EQ(runTask(openStore()->read("marlix_session_token")), std::optional<std::string>("mine"));
    EXPECT_EQ(fileBytes(dir.filePath(aside.first())), theirs);
}
