#include "channel_call.h"
#include "recording_opener.h"
#include "share/share_plugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace marlix::engine;
using namespace marlix::plugins;
using marlix::test::callMethod;
using marlix::test::mapOf;

namespace {

EncodableValue bytesOf(const QByteArray &data)
{
    return EncodableValue(EncodableBytes(data.begin(), data.end()));
}

// Dates a folder back. The Windows runtime's last_write_time cannot change a folder's time (it
// opens the path as a file), so there the folder is opened as a folder and its time set.
void setFolderAge(const std::filesystem::path &folder, std::chrono::seconds age)
{
#ifdef _WIN32
    HANDLE handle = CreateFileW(folder.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << folder.string();
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value;
    value.LowPart = now.dwLowDateTime;
    value.HighPart = now.dwHighDateTime;
    value.QuadPart -= static_cast<ULONGLONG>(age.count()) * 10000000ULL; // 100 ns ticks
    FILETIME then{value.LowPart, value.HighPart};
    EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &then));
    CloseHandle(handle);
#else
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() - age);
#endif
}

} // namespace

TEST(Share, ATextGoesToTheMailProgramWithSubjectAndBodyIntact)
{
    BinaryMessenger messenger;
    auto opener = std::make_shared<marlix::test::RecordingOpener>();
    SharePlugin plugin(&messenger, opener);

    const std::string subject = "Groceries & more = 100% +1";
    const std::string text = "milk\nbread?\n#1 — خبز";
    auto reply = callMethod(messenger, shareChannelName, "shareText", mapOf({{"text", text}, {"subject", subject}}));
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value, EncodableValue(true));
    ASSERT_EQ(opener->opened.size(), 1);
    const QUrl link = opener->opened.first();
    EXPECT_EQ(link.scheme(), QStringLiteral("mailto"));
    const QUrlQuery query(link.query(QUrl::FullyEncoded));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded).toStdString(), subject);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).toStdString(), text);

    // No subject is an empty one; a desktop without a mail program is a false answer.
    opener->refuses = true;
    reply = callMethod(messenger, shareChannelName, "shareText", mapOf({{"text", "x"}}));
    EXPECT_EQ(reply.value, EncodableValue(false));
    EXPECT_EQ(callMethod(messenger, shareChannelName, "shareText", mapOf({{"subject", "s"}})).errorCode, "bad_arguments");
}

TEST(Share, AFileIsSavedPrivatelyUnderASafeNameAndOpened)
{
    QTemporaryDir root;
    BinaryMessenger messenger;
    auto opener = std::make_shared<marlix::test::RecordingOpener>();
    auto plugin = std::make_unique<SharePlugin>(&messenger, opener, root.path());

    const QByteArray content("%PDF-1.7 report");
    for (int i = 0; i < 2; ++i) {
        auto reply = callMethod(messenger, shareChannelName, "shareFile",
                                mapOf({{"bytes", bytesOf(content)}, {"name", "../../report.pdf"}, {"mimeType", "application/pdf"}}));
        EXPECT_EQ(reply.value, EncodableValue(true));
    }
    ASSERT_EQ(opener->opened.size(), 2);
    const QString first = opener->opened[0].toLocalFile();
    const QString second = opener->opened[1].toLocalFile();
    EXPECT_NE(first, second);
    for (const QString &path : {first, second}) {
        EXPECT_TRUE(path.startsWith(plugin->folder() + QLatin1Char('/'))) << path.toStdString();
        EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("report.pdf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), content);
#ifndef _WIN32
        EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
#endif
    }
#ifdef _WIN32
    // Windows keeps no mode bits: the copies are private by living in the user's own folder.
    EXPECT_TRUE(QDir::cleanPath(plugin->folder()).startsWith(QDir::cleanPath(root.path()) + QLatin1Char('/')));
#else
    EXPECT_EQ(QFileInfo(plugin->folder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
#endif

    EXPECT_EQ(callMethod(messenger, shareChannelName, "shareFile", mapOf({{"name", "a.txt"}})).errorCode, "bad_arguments");
    EXPECT_TRUE(callMethod(messenger, shareChannelName, "shareFiles").isNotImplemented());

    // The copies go with the plug-in.
    const QString folder = plugin->folder();
    plugin.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// The copies are decrypted attachments: the application clears them at sign-out and lock, and
// folders a run left behind (killed, crashed) go at the next start, while those of running
// processes and folders only just made stay.
TEST(Share, SavedCopiesAreClearedOnRequestAndThoseOfEndedRunsAtTheNextStart)
{
    QTemporaryDir root;
    BinaryMessenger messenger;
    auto opener = std::make_shared<marlix::test::RecordingOpener>();
    auto plugin = std::make_unique<SharePlugin>(&messenger, opener, root.path());
    auto share = [&](const char *name) {
        return callMethod(messenger, shareChannelName, "shareFile",
                          mapOf({{"bytes", bytesOf(QByteArray("secret plain text"))}, {"name", name}}));
    };
    ASSERT_EQ(share("a.txt").value, EncodableValue(true));
    const QString first = plugin->folder();
    ASSERT_TRUE(QFileInfo::exists(opener->opened.first().toLocalFile()));
    auto reply = callMethod(messenger, shareChannelName, "clearSharedFiles");
    EXPECT_EQ(reply.value, EncodableValue(true));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(plugin->folder().isEmpty());
    // Nothing to clear is no failure, and sharing goes on in a new folder.
    EXPECT_EQ(callMethod(messenger, shareChannelName, "clearSharedFiles").value, EncodableValue(true));
    ASSERT_EQ(share("b.txt").value, EncodableValue(true));
    const QString live = plugin->folder();
    ASSERT_FALSE(live.isEmpty());

    namespace fs = std::filesystem;
    auto makeFolder = [&](const QString &name, bool withDeadOwner) {
        const fs::path folder = fs::path(root.filePath(name).toStdString());
        fs::create_directories(folder / "1");
        QFile copy(QString::fromStdString((folder / "1" / "left.txt").string()));
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("plain");
        copy.close();
        if (withDeadOwner) {
            // The mark of a process that is no longer running (pid, program, host).
            QFile mark(QString::fromStdString((folder / ".owner").string()));
            EXPECT_TRUE(mark.open(QIODevice::WriteOnly));
            mark.write("2147483646\nmarlix_note\n\n");
            mark.close();
        }
        return folder;
    };
    const auto old = std::chrono::hours(2);
    const auto killed = makeFolder(QStringLiteral("marlix-note-share-KILLED"), true);
    const auto unmarked = makeFolder(QStringLiteral("marlix-note-share-OLDRUN"), false);
    const auto fresh = makeFolder(QStringLiteral("marlix-note-share-FRESH1"), false);
    const auto other = makeFolder(QStringLiteral("other-folder"), false);
    for (const auto &folder : {killed, unmarked, other})
        setFolderAge(folder, old);
    setFolderAge(fs::path(live.toStdString()), old);

    // A second plug-in (the next start) sweeps; the first one's folder is still held by it.
    BinaryMessenger nextMessenger;
    SharePlugin next(&nextMessenger, opener, root.path());
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(unmarked));
    EXPECT_TRUE(fs::exists(fresh)) << "a folder only just made may not hold its mark yet";
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(QFileInfo::exists(live)) << "held by a running plug-in";
    EXPECT_EQ(removeAbandonedShareFolders(root.path(), 0), 1) << "the fresh one, once old enough";
    EXPECT_TRUE(QFileInfo::exists(live));

    // At the end of the process, whichever plug-ins are still alive.
    removeAllSharedCopies();
#ifdef _WIN32
    // Windows lets no file go while this process holds it open: the copies go, the folder with
    // its held mark only at the next start.
    EXPECT_EQ(QDir(live).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{".owner"});
#else
    EXPECT_FALSE(QFileInfo::exists(live));
#endif
}

TEST(Share, OnlyFilesThatViewersShowAreOpenedAnythingElseHasItsFolderShown)
{
    QTemporaryDir root;
    BinaryMessenger messenger;
    auto opener = std::make_shared<marlix::test::RecordingOpener>();
    SharePlugin plugin(&messenger, opener, root.path());
    struct Row {
        const char *name;
        bool opened;       // the file itself went to the desktop
        const char *saved; // the name it was saved under
    };
    const std::vector<Row> rows = {
        {"scan.PDF", true, "scan.PDF"},
        {"photo.jpeg", true, "photo.jpeg"},
        {"notes.md", true, "notes.md"},
        {"launcher.desktop", false, "launcher.desktop.download"},
        {"run.sh", false, "run.sh.download"},
        {"page.html", false, "page.html.download"},
        {"drawing.svg", false, "drawing.svg.download"},
        {"README", false, "README.download"},
        {".bashrc", false, ".bashrc.download"},
        // Shows as "…hs.pdf" to a reader of the note; it is a script.
        {"invoice\u202Efdp.sh", false, "invoicefdp.sh.download"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        opener->opened.clear();
        auto reply = callMethod(messenger, shareChannelName, "shareFile",
                                mapOf({{"bytes", bytesOf(QByteArray("#!/bin/sh\n"))}, {"name", row.name}}));
        EXPECT_EQ(reply.value, EncodableValue(true));
        ASSERT_EQ(opener->opened.size(), 1);
        const QFileInfo target(opener->opened.first().toLocalFile());
        const QString file = row.opened ? target.filePath() : QDir(target.filePath()).filePath(QString::fromUtf8(row.saved));
        EXPECT_EQ(row.opened, target.isFile());
        EXPECT_EQ(QFileInfo(file).fileName().toStdString(), row.saved);
        EXPECT_TRUE(QFileInfo(file).isFile());
        EXPECT_FALSE(QFileInfo(file).isExecutable());
    }
}

TEST(Share, FileNamesStayInsideTheirFolder)
{
    struct Row {
        const char *name;
        const char *safe;
    };
    const std::vector<Row> rows = {
        {"photo.jpg", "photo.jpg"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\me\\note.txt", "note.txt"},
        {"..", "file"},
        {".", "file"},
        {"", "file"},
        {"folder/", "file"},
        {"a\tb\nc.txt", "abc.txt"},
        {"  spaced.md  ", "spaced.md"},
        {"مذكرة.md", "مذكرة.md"},
        {"invoice\u202Efdp.sh", "invoicefdp.sh"},
        {"\u2067photo\u2069\u200F.png", "photo.png"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(safeShareFileName(row.name).toStdString(), row.safe);
    }
    const QString longName = safeShareFileName(std::string(300, 'a') + ".pdf");
    EXPECT_LE(longName.toUtf8().size(), 200);
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".pdf")));
    // Cut between characters, never inside one.
    std::string mixed(150, 'a');
    for (int i = 0; i < 20; ++i)
        mixed += "\u0645";
    for (int i = 0; i < 4; ++i)
        mixed += "\U0001F600";
    const QString arabic = safeShareFileName(mixed);
    EXPECT_EQ(arabic.toUtf8().size(), 198);
    EXPECT_FALSE(arabic.back().isHighSurrogate());
    EXPECT_EQ(QString::fromUtf8(arabic.toUtf8()), arabic);
}
