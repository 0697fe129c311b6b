#pragma once

// A signed-in user with an open vault on a store in a temporary folder, a fixed clock and
// helpers that put notes into it: the base of the workspace page tests.

#include "core/encryption_session.h"
#include "core/item_envelope.h"
#include "core/note_cache.h"
#include "core/notes_repository.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "shell/navigator.h"
#include "shell/snack_bar.h"
#include "shell/texts/language_notifier.h"
#include "workspace/home/note_list_view.h"

#include "support/run_task.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace marlix::test {

inline constexpr const char *kFixtureUid = "Ab3dE6gH9jK2mN5pQ8sT1vW4yZ7b";
inline constexpr TimeUs kMinuteUs = 60LL * 1'000'000;

class FixedClock final : public Clock {
public:
    std::int64_t nowMs() const override { return msFromUs(us); }
    std::int64_t nowUs() const override { return us; }
    TimeUs us = 1'710'000'000'000'000;
};

class RecordingBlobDeleter final : public AttachmentBlobDeleter {
public:
    QCoro::Task<> deleteBlob(QString attachmentId) override
    {
        deleted << attachmentId;
        co_return;
    }
    QStringList deleted;
};

class WorkspaceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setHomeAnimationsEnabled(false);
        setAppSupportFolder(std::filesystem::path(dir.path().toStdString()));
        setSecureStore(std::make_shared<InMemorySecureStore>());
        installItemSessionHooks();
        itemFormatState() = ItemFormatState{};
        noteCache().clear();
        runTask(languageNotifier().setLanguage(AppLanguage::en));
        signIn();
    }

    // Without a server: the store only.
    virtual void signIn()
    {
        runTask(sessionHolder().startSession("reader@example.com", "tok", kFixtureUid));
        runTask(encryptionSession().setDataKey(SecretBytes(std::string(32, 'k'))));
    }

    void TearDown() override
    {
        nav.reset();
        QApplication::processEvents();
        runTask(sessionHolder().signOutLocally());
        encryptionSession().lockEncryptionSession();
        noteCache().clear();
        setAppSupportFolder(std::nullopt);
    }

    QString addNote(NoteRecord note, TimeUs age = kMinuteUs)
    {
        const TimeUs saved = clock->us;
        clock->us -= age;
        auto id = runTask(repo.createNote(note));
        clock->us = saved;
        return id;
    }
    QString addNote(const QString &title, TimeUs age = kMinuteUs)
    {
        NoteRecord note;
        note.title = title;
        note.body = title + QStringLiteral(" body");
        return addNote(note, age);
    }
    void trash(const QString &id, TimeUs ago)
    {
        runTask(repo.setNotesDeletedAt({id}, msFromUs(clock->us - ago)));
    }

    std::optional<NoteRecord> stored(const QString &id)
    {
        for (auto &note : runTask(repo.loadAllNotes()))
            if (note.id == id)
                return note;
        return std::nullopt;
    }

    // A navigator with a plain first page to push from.
    QWidget *openNavigator(QSize size = {900, 700})
    {
        nav = std::make_unique<Navigator>();
        nav->resize(size);
        auto *first = new QWidget;
        nav->push(new AppRoute(first));
        nav->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        QApplication::setActiveWindow(nav.get());
        return first;
    }

    // Parts of the route on top only: one that is leaving may still be fading out.
    template<typename T = QWidget>
    T *onTop(const QString &name)
    {
        return nav->topRoute() ? nav->topRoute()->findChild<T *>(name) : nullptr;
    }
    QPushButton *dialogButton(const char *name) { return onTop<QPushButton>(QLatin1String(name)); }
    QString dialogMessage()
    {
        auto *label = onTop(QStringLiteral("dialogMessage"));
        return label ? label->property("text").toString() : QString();
    }
    std::optional<QString> snackText(QWidget *context) { return SnackBarHost::of(context)->currentText(); }
    bool arrived() { return nav->topRoute() && !nav->topRoute()->graphicsEffect(); }

    QTemporaryDir dir;
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    std::shared_ptr<RecordingBlobDeleter> blobs = std::make_shared<RecordingBlobDeleter>();
    NotesRepository repo{blobs, nullptr, clock};
    std::unique_ptr<Navigator> nav;
};

} // namespace marlix::test
