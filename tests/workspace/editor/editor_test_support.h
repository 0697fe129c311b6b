#pragma once

// A signed-in user with an open vault in a temporary folder, and a sleeper the test advances by
// hand, for tests that drive editors against the real store.

#include "core/async_utils.h"
#include "core/clock.h"
#include "core/encryption_session.h"
#include "core/item_envelope.h"
#include "core/note_cache.h"
#include "core/notes_repository.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "shell/animation_setting.h"
#include "shell/ui_timing.h"
#include "workspace/editor/note_editor_controller.h"

#include "support/run_task.h"
#include "support/test_doubles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace marlix::test {

// The app's animations on or off for one test, put back however it ends.
class AppAnimations {
public:
    explicit AppAnimations(bool on) : before_(appAnimationsEnabled()) { setAppAnimationsEnabled(on); }
    ~AppAnimations() { setAppAnimationsEnabled(before_); }
    AppAnimations(const AppAnimations &) = delete;
    AppAnimations &operator=(const AppAnimations &) = delete;

private:
    bool before_;
};

// The shell's sleeper replaced for one test, put back however it ends.
class ShellSleeper {
public:
    explicit ShellSleeper(std::shared_ptr<Sleeper> sleeper) { setUiSleeper(std::move(sleeper)); }
    ~ShellSleeper() { setUiSleeper(nullptr); }
    ShellSleeper(const ShellSleeper &) = delete;
    ShellSleeper &operator=(const ShellSleeper &) = delete;
};

// Sleeps end only when the test moves the time past them.
class ManualSleeper final : public Sleeper {
public:
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override
    {
        auto event = std::make_shared<AsyncEvent>();
        waits_.push_back({now_ + duration, event});
        co_await awaitEvent(event);
    }

    void advance(std::chrono::milliseconds by)
    {
        now_ += by;
        std::vector<Wait> still;
        for (auto &wait : waits_) {
            if (wait.until <= now_)
                wait.event->set();
            else
                still.push_back(wait);
        }
        waits_ = std::move(still);
        // Let the woken coroutines run.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::size_t pending() const { return waits_.size(); }

private:
    struct Wait {
        std::chrono::milliseconds until;
        std::shared_ptr<AsyncEvent> event;
    };
    std::chrono::milliseconds now_{0};
    std::vector<Wait> waits_;
};

// Attachment blobs that are never there: the editor tests make no attachments.
class NoBlobs final : public AttachmentBlobDeleter {
public:
    QCoro::Task<> deleteBlob(QString) override { co_return; }
};

// An editor's services on the test's clock and sleeper.
inline NoteEditorServices editorServices(std::shared_ptr<Clock> clock, std::shared_ptr<Sleeper> sleeper,
                                         std::shared_ptr<AttachmentBlobDeleter> blobs)
{
    NoteEditorServices result;
    result.clock = std::move(clock);
    result.sleeper = std::move(sleeper);
    result.attachmentDeleter = std::move(blobs);
    return result;
}

class SignedInVault : public ::testing::Test {
protected:
    static constexpr const char *kUid = "Ab3dE6gH9jK2mN5pQ8sT1vW4yZ7b";

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Editor animations are under test; the desktop running the tests does not decide.
        setAppAnimationsEnabled(true);
        setAppSupportFolder(std::filesystem::path(dir.path().toStdString()));
        setSecureStore(std::make_shared<InMemorySecureStore>());
        installItemSessionHooks();
        itemFormatState() = ItemFormatState{};
        noteCache().clear();
        runTask(sessionHolder().startSession("a@b.c", "tok", kUid));
        runTask(encryptionSession().setDataKey(SecretBytes(std::string(32, 'k'))));
        store = requireItemStore();
    }

    void TearDown() override
    {
        store.reset();
        runTask(sessionHolder().signOutLocally());
        encryptionSession().lockEncryptionSession();
        noteCache().clear();
        itemFormatState() = ItemFormatState{};
        setAppSupportFolder(std::nullopt);
    }

    QByteArray itemBytes(const QString &id) const
    {
        QFile file(QString::fromStdString(store->itemFilePath(id.toStdString()).string()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

    std::optional<NoteRecord> storedNote(const QString &id)
    {
        for (auto &note : runTask(repository.loadAllNotes()))
            if (note.id == id)
                return note;
        return std::nullopt;
    }

    QTemporaryDir dir;
    std::shared_ptr<ItemStore> store;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>();
    std::shared_ptr<NoBlobs> blobs = std::make_shared<NoBlobs>();
    NotesRepository repository{blobs, nullptr, clock};
};

} // namespace marlix::test
