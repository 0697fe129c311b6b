#include "portability_test_support.h"

#include "core/encryption_session.h"
#include "core/item_envelope.h"
#include "core/note_cache.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "portability/import_store.h"
#include "support/run_task.h"

#include <QFile>

#include <set>

namespace marlix::test {

void SignedInTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    setAppSupportFolder(std::filesystem::path(dir.path().toStdString()));
    setSecureStore(std::make_shared<InMemorySecureStore>());
    installItemSessionHooks();
    itemFormatState() = ItemFormatState{};
    noteCache().clear();
    runTask(sessionHolder().startSession("a@b.c", "tok", kTestUid));
    runTask(encryptionSession().setDataKey(SecretBytes(std::string(32, 'k'))));
}

void SignedInTest::TearDown()
{
    runTask(sessionHolder().signOutLocally());
    encryptionSession().lockEncryptionSession();
    noteCache().clear();
    itemFormatState() = ItemFormatState{};
    setAppSupportFolder(std::nullopt);
}

NoteRecord SignedInTest::put(NoteRecord note)
{
    std::set<std::string> taken;
    EXPECT_TRUE(runTask(storeNoteIfNew(taken, note)));
    if (note.deletedAt)
        runTask(notes.setNotesDeletedAt({note.id}, msFromUs(*note.deletedAt)));
    return note;
}

std::vector<NoteRecord> SignedInTest::allNotes()
{
    auto list = runTask(notes.loadAllNotes());
    std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.id < b.id; });
    return list;
}

NoteRecord fullNote(const QString &id)
{
    NoteRecord note;
    note.id = id;
    note.title = QStringLiteral("Plan \"B\" — خطة");
    note.body = QStringLiteral("Line one\nLine two");
    note.createdAt = 1'700'000'000'123'000;
    note.updatedAt = 1'700'000'500'456'000;
    note.locked = true;
    note.lockSalt = QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA==");
    note.lockHash = QStringLiteral("aGFzaA==");
    note.editLocked = true;
    note.isChecklist = true;
    note.checklistItems = {{QStringLiteral("r1"), QStringLiteral("Shop"), false, true, std::nullopt},
                           {QStringLiteral("r2"), QStringLiteral("Eggs"), true, false, QStringLiteral("Qty")}};
    note.bodyRuns = {TextRun{4, true, false, TextSizeLevel::large}, TextRun{13, false, true, TextSizeLevel::small}};
    note.archived = true;
    note.pinned = true;
    note.blurred = true;
    note.tagIds = {QStringLiteral("t1"), QStringLiteral("t2")};
    note.location = QStringLiteral("Cairo");
    note.attachments = {{QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("a.png"), 42,
                         QStringLiteral("a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2U=")}};
    note.reminderAt = 1'800'000'000'000'000;
    return note;
}

QByteArray readFixture(const QString &relativePath)
{
    QFile file(QStringLiteral(MARLIX_PORTABILITY_DATA "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << relativePath.toStdString();
        return {};
    }
    return file.readAll();
}

} // namespace marlix::test
