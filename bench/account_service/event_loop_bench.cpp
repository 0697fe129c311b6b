// Sign-in and vault unlock each derive keys with Argon2id; the derivations run on a worker, so
// the event loop keeps turning while they do (the window repaints). This measures the longest
// pause between the ticks of a 5 ms timer while each operation runs against the local server on
// loopback, and sets it against two baselines of the same run: the same timer on an idle loop,
// and one derivation done on the event loop itself (the pause there would be if it ran here).
// Target: no pause over 50 ms.

#include "account/service/account_service.h"

#include "core/app_crypto.h"
#include "core/encryption_session.h"
#include "core/session_holder.h"
#include "core/sync_engine.h"
#include "server/note_server.h"
#include "shell/texts/language_notifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>

using namespace marlix;
using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 5;

// Runs a task to its end on this thread's event loop; its failure is rethrown.
template<typename T>
void finish(QCoro::Task<T> task)
{
    bool done = false;
    std::exception_ptr failure;
    auto wrapper = [](QCoro::Task<T> t, bool &flag, std::exception_ptr &error) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            error = std::current_exception();
        }
        flag = true;
    };
    auto running = wrapper(std::move(task), done, failure);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (failure)
        std::rethrow_exception(failure);
}

struct Measure {
    qint64 longestGapMs = 0;
    qint64 elapsedMs = 0;
};

// The longest pause between ticks of a 5 ms timer while `run` goes on.
template<typename Run>
Measure measure(Run run)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    run();
    ticker.stop();
    longest = std::max(longest, clock.elapsed() - last);
    return {longest, clock.elapsed()};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QTemporaryDir folder;
    setAppSupportFolder(std::filesystem::path(folder.path().toStdString()) / "support");
    auto store = std::make_shared<InMemorySecureStore>();
    setSecureStore(store);
    finish(languageNotifier().setLanguage(AppLanguage::en));

    server::ServerOptions options;
    options.devCodes = true;
    server::Server noteServer(options);
    noteServer.start();

    auto client = std::make_shared<NoteApiClient>(QString::fromStdString(noteServer.baseUrl()));
    SessionHolder holder(SessionHolderOptions{store, std::chrono::hours(1)});
    installSyncEngine(holder, client);
    EncryptionSession encryption(store);
    AccountService account(holder, AccountServiceOptions{&encryption, client});

    const QString email = QStringLiteral("bench@example.com");
    const QString password = QStringLiteral("bench password 1");
    std::optional<QString> code;
    finish([](AccountService &a, QString e, std::optional<QString> &out) -> QCoro::Task<> {
        out = co_await a.startSignUp(e);
    }(account, email, code));
    finish(account.finishSignUp(code.value(), email, password));
    finish(account.signOutAccount());

    // Baselines: an idle loop, and one derivation on the loop itself.
    const auto idle = measure([] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
    // The quickest of three, so a cold first run does not flatter the ratios below.
    Measure onLoop{0, std::numeric_limits<qint64>::max()};
    for (int i = 0; i < 3; ++i) {
        const auto m = measure([] {
            const SecretBytes passwordBytes(std::string_view("bench password 1"));
            AppCrypto::derivePasswordKeyNow(QByteArray(AppCrypto::saltLength, 'x'), passwordBytes);
        });
        if (m.elapsedMs < onLoop.elapsedMs)
            onLoop = m;
    }

    Measure signIn;
    Measure unlock;
    for (int round = 0; round < kRounds; ++round) {
        const auto s = measure([&] { finish(account.signIn(email, password)); });
        encryption.lockEncryptionSession();
        const auto u = measure([&] { finish(account.unlockVault(password)); });
        finish(account.signOutAccount());
        signIn.longestGapMs = std::max(signIn.longestGapMs, s.longestGapMs);
        signIn.elapsedMs = std::max(signIn.elapsedMs, s.elapsedMs);
        unlock.longestGapMs = std::max(unlock.longestGapMs, u.longestGapMs);
        unlock.elapsedMs = std::max(unlock.elapsedMs, u.elapsedMs);
    }

    std::printf("idle loop: longest gap %lld ms\n", static_cast<long long>(idle.longestGapMs));
    std::printf("one Argon2id derivation on the loop: %lld ms\n", static_cast<long long>(onLoop.elapsedMs));
    bool met = true;
    for (const auto &[name, m] : {std::pair{"sign-in", signIn}, std::pair{"unlock", unlock}}) {
        std::printf("%-8s longest gap %3lld ms over operations of up to %lld ms; x%.2f the idle loop, x%.2f one "
                    "derivation on the loop\n",
                    name, static_cast<long long>(m.longestGapMs), static_cast<long long>(m.elapsedMs),
                    double(m.longestGapMs) / double(std::max<qint64>(1, idle.longestGapMs)),
                    double(m.longestGapMs) / double(std::max<qint64>(1, onLoop.elapsedMs)));
        met = met && m.longestGapMs <= 50;
    }
    std::printf("target (no gap over 50 ms): %s\n", met ? "met" : "NOT met");
    noteServer.stop();
    return met ? 0 : 1;
}
