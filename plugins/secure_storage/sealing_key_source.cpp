#include "secure_storage/sealing_key_source.h"

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

#include <chrono>

namespace marlix::plugins {

namespace {

// The keyring may ask the user to unlock it; give them time, but never wait for ever.
constexpr std::chrono::seconds keyringLimit{60};

QCoro::Task<bool> finishJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    auto finished = co_await qCoro(job, &QKeychain::Job::finished, keyringLimit);
    co_return finished.has_value();
}

class KeychainSealingKeySource final : public SealingKeySource {
public:
    KeychainSealingKeySource(QString service, QString entry) : service_(std::move(service)), entry_(std::move(entry)) {}

    QCoro::Task<Lookup> fetchKey() override
    {
        auto *job = new QKeychain::ReadPasswordJob(service_);
        job->setKey(entry_);
        const bool finished = co_await finishJob(job);
        Lookup lookup;
        if (!finished) {
            lookup.status = Status::unavailable;
        } else if (job->error() == QKeychain::NoError) {
            lookup.status = Status::found;
            lookup.key = job->binaryData();
        } else if (job->error() == QKeychain::EntryNotFound) {
            lookup.status = Status::notFound;
        } else {
            lookup.status = Status::unavailable;
        }
        job->deleteLater();
        co_return lookup;
    }

    QCoro::Task<bool> storeKey(QByteArray key) override
    {
        auto *job = new QKeychain::WritePasswordJob(service_);
        job->setKey(entry_);
        job->setBinaryData(key);
        const bool finished = co_await finishJob(job);
        const bool stored = finished && job->error() == QKeychain::NoError;
        job->deleteLater();
        co_return stored;
    }

private:
    QString service_;
    QString entry_;
};

} // namespace

std::shared_ptr<SealingKeySource> keychainSealingKeySource(QString service, QString entry)
{
    return std::make_shared<KeychainSealingKeySource>(std::move(service), std::move(entry));
}

} // namespace marlix::plugins
