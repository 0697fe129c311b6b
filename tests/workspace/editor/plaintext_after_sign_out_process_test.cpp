// The real program with the real application module and a real note server process: a note typed
// into the editor and saved leaves no UTF-8 copy of its title or body anywhere in the process's
// memory once the user has signed out. The core's plaintext (data maps, JSON texts, the note
// cache) is zeroed before it is freed; a freed copy would otherwise stay readable by anyone who
// gets a core or a swap page of the process. The memory is read from outside, through /proc, in
// one pass for all the texts.
#include "support/e2e_bundle.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace marlix::test::e2e;

struct Needle {
    std::string bytes;
    int found = 0;
};

struct Scan {
    bool opened = false;
    qint64 bytesRead = 0;
};

// Counts each needle in every readable mapping of the process that is not a file's: the heap, the
// sanitizer's chunks, thread stacks. Mappings past 1 GiB are the sanitizer's reserved shadow (no
// data of the program's own) and are passed over.
Scan countInMemory(qint64 pid, std::vector<Needle> &needles)
{
    Scan scan;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    const int mem = ::open(QStringLiteral("/proc/%1/mem").arg(pid).toLocal8Bit().constData(), O_RDONLY);
    if (!maps.open(QIODevice::ReadOnly) || mem < 0) {
        if (mem >= 0)
            ::close(mem);
        return scan;
    }
    scan.opened = true;
    std::size_t longest = 0;
    for (const auto &needle : needles)
        longest = std::max(longest, needle.bytes.size());
    constexpr std::size_t chunk = std::size_t(8) << 20;
    std::vector<char> buffer(chunk + longest);
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5 || fields[1].isEmpty() || fields[1][0] != 'r')
            continue;
        if (fields.size() > 5 && (fields[5].startsWith('/') || fields[5] == "[vvar]" || fields[5] == "[vsyscall]"))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        bool okFrom = false, okTo = false;
        const quint64 from = range.value(0).toULongLong(&okFrom, 16);
        const quint64 to = range.value(1).toULongLong(&okTo, 16);
        if (!okFrom || !okTo || to <= from || to - from > (quint64(1) << 30))
            continue;
        // Each read goes after the last bytes of the one before, so a text across two reads is found.
        std::size_t carried = 0;
        for (quint64 at = from; at < to;) {
            const std::size_t want = static_cast<std::size_t>(std::min<quint64>(chunk, to - at));
            const ssize_t got = ::pread(mem, buffer.data() + carried, want, static_cast<off_t>(at));
            if (got <= 0)
                break;
            scan.bytesRead += got;
            const std::size_t filled = carried + static_cast<std::size_t>(got);
            for (auto &needle : needles) {
                const std::size_t size = needle.bytes.size();
                const char *p = buffer.data();
                const char *end = buffer.data() + filled;
                while (const void *hit = ::memmem(p, static_cast<std::size_t>(end - p), needle.bytes.data(), size)) {
                    const char *start = static_cast<const char *>(hit);
                    // One that lies wholly in the carried bytes was counted with the read before.
                    if (static_cast<std::size_t>(start - buffer.data()) + size > carried)
                        ++needle.found;
                    p = start + 1;
                }
            }
            carried = std::min(filled, longest - 1);
            std::memmove(buffer.data(), buffer.data() + filled - carried, carried);
            at += static_cast<quint64>(got);
        }
    }
    ::close(mem);
    return scan;
}

std::string randomWord(const char *prefix)
{
    std::string word = prefix;
    for (int i = 0; i < 20; ++i)
        word += static_cast<char>('a' + QRandomGenerator::global()->bounded(26));
    return word;
}

std::string utf16Of(const std::string &ascii)
{
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST(PlaintextAfterSignOutProcessTest, NoUtf8CopyOfASavedNoteIsLeftInMemoryAfterSignOut)
{
    if (!privateNetworkWorks())
        GTEST_SKIP() << "no private network namespace here (unshare -rn), so the server's fixed port cannot be kept private";
    if (QFile::exists(QStringLiteral("/proc/sys/kernel/yama/ptrace_scope"))) {
        QFile scope(QStringLiteral("/proc/sys/kernel/yama/ptrace_scope"));
        if (scope.open(QIODevice::ReadOnly) && scope.readAll().trimmed().toInt() >= 2)
            GTEST_SKIP() << "this machine lets no process read another's memory (ptrace_scope)";
    }

    const Bundle bundle(QStringLiteral(RUNNER_PATH), QStringLiteral(SIGN_OUT_DRIVER_MODULE_PATH),
                        QStringLiteral(APP_MODULE_PATH), QStringLiteral(BUNDLE_DIR "/data/app_assets"));
    ASSERT_TRUE(bundle.isValid());
    // Words nothing else holds: a copy found is one of the note's.
    const std::string title = randomWord("Titleword");
    const std::string body = randomWord("Bodyword");
    const QString searched = bundle.filePath(QStringLiteral("searched"));
    auto environment = bundle.environment(QStringLiteral(BUNDLE_DIR), QStringLiteral(SERVER_PATH),
                                          QStringLiteral("forgetful@example.com"),
                                          QStringLiteral("nothing left behind 2026"));
    environment.insert(QStringLiteral("MARLIX_E2E_TITLE_HEX"), QString::fromLatin1(QByteArray::fromStdString(title).toHex()));
    environment.insert(QStringLiteral("MARLIX_E2E_BODY_HEX"), QString::fromLatin1(QByteArray::fromStdString(body).toHex()));
    environment.insert(QStringLiteral("MARLIX_E2E_SEARCHED"), searched);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("unshare"),
                  {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"),
                   serverStartScript() + QStringLiteral("\"$PROGRAM\"; echo \"ended $?\" >> \"$MARLIX_TEST_REPORT\"\n"
                                                        "kill $server; wait $server\n"
                                                        "exit 0\n")});
    ASSERT_TRUE(process.waitForStarted());

    // Wait for the driver's "signed out <pid>".
    qint64 pid = 0;
    QElapsedTimer clock;
    clock.start();
    while (pid == 0 && clock.elapsed() < 180000 && process.state() != QProcess::NotRunning) {
        for (const auto &line : reportLines(bundle.report()))
            if (line.startsWith(QStringLiteral("signed out ")))
                pid = line.mid(11).toLongLong();
        if (pid == 0)
            process.waitForFinished(200);
    }
    std::vector<Needle> needles{{title}, {body}, {utf16Of(title)}, {utf16Of(body)}};
    Scan scan;
    if (pid != 0) {
        QElapsedTimer searching;
        searching.start();
        scan = countInMemory(pid, needles);
        std::fprintf(stderr, "read %lld MiB of the program's memory in %lld ms; UTF-16 copies left by the screens: "
                             "title %d, body %d\n",
                     static_cast<long long>(scan.bytesRead >> 20), static_cast<long long>(searching.elapsed()),
                     needles[2].found, needles[3].found);
    }
    QFile done(searched);
    done.open(QIODevice::WriteOnly);
    done.close();
    const bool finished = process.waitForFinished(120000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    const std::string all = reportLines(bundle.report()).join(QLatin1Char('|')).toStdString();
    ASSERT_NE(pid, 0) << all;
    ASSERT_TRUE(scan.opened) << "the program's memory cannot be read: " << all;
    // The note was really typed, and saved: the sign-out went through with no question.
    ASSERT_TRUE(finished) << all;
    EXPECT_TRUE(reportLines(bundle.report()).contains(QStringLiteral("typed"))) << all;
    EXPECT_TRUE(reportLines(bundle.report()).contains(QStringLiteral("ended 0"))) << all;
    EXPECT_GT(scan.bytesRead, 0);
    EXPECT_EQ(needles[0].found, 0) << "UTF-8 copies of the title";
    EXPECT_EQ(needles[1].found, 0) << "UTF-8 copies of the body";
}

} // namespace
