#pragma once

// A keyring in memory: it can hold a key, hold none, or not answer at all, and can take its time.

#include "secure_storage/sealing_key_source.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <chrono>

namespace marlix::test {

class FakeKeySource final : public plugins::SealingKeySource {
public:
    bool answers = true;           // false: like no Secret Service running
    bool refusesStore = false;
    QByteArray key;                // empty: the keyring holds no key
    std::chrono::milliseconds delay{0};
    int fetches = 0;
    int stores = 0;

    QCoro::Task<Lookup> fetchKey() override
    {
        ++fetches;
        co_await pause();
        if (!answers)
            co_return Lookup{Status::unavailable, {}};
        if (key.isEmpty())
            co_return Lookup{Status::notFound, {}};
        co_return Lookup{Status::found, key};
    }

    QCoro::Task<bool> storeKey(QByteArray newKey) override
    {
        ++stores;
        co_await pause();
        if (!answers || refusesStore)
            co_return false;
        key = newKey;
        co_return true;
    }

private:
    QCoro::Task<> pause()
    {
        if (delay.count() == 0)
            co_return;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delay);
        co_await timer;
    }
};

} // namespace marlix::test
