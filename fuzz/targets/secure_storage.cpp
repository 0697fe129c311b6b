// The secure-storage plug-in's store file: any bytes as the file, sealed or unsealed, load without a
// crash (an unreadable file is put aside and the store starts empty); then fuzzed writes go
// through the store and a second store on the same file reads back exactly what was written,
// sealed under the keyring's key when one answers and unsealed when none does.
//
// The first byte says whether the keyring answers (bit 0) and holds the key already (bit 1).

#include "fuzz_support.h"

#include "secure_storage/secure_file_store.h"
#include "support/run_task.h"

#include "core/json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>

using namespace marlix;
using namespace marlix::fuzz;
using marlix::plugins::SealingKeySource;
using marlix::plugins::SecureFileStore;
using marlix::plugins::SecureStorageError;

namespace {

class MemoryKeySource final : public SealingKeySource {
public:
    bool answers = true;
    QByteArray key;

    QCoro::Task<Lookup> fetchKey() override
    {
        if (!answers)
            co_return Lookup{Status::unavailable, {}};
        if (key.isEmpty())
            co_return Lookup{Status::notFound, {}};
        co_return Lookup{Status::found, key};
    }

    QCoro::Task<bool> storeKey(QByteArray newKey) override
    {
        if (!answers)
            co_return false;
        key = newKey;
        co_return true;
    }
};

const QString &workFolder()
{
    static QTemporaryDir dir;
    static const QString folder = dir.path() + QStringLiteral("/store");
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::uint8_t control = input.ConsumeIntegral<std::uint8_t>();
    const std::string file = input.ConsumeRandomLengthString(4096);

    QDir(workFolder()).removeRecursively();
    QDir().mkpath(workFolder());
    const QString path = workFolder() + QLatin1Char('/') + QLatin1String(SecureFileStore::fileName);
    if (!file.empty()) {
        QFile out(path);
        check(out.open(QIODevice::WriteOnly), "cannot write the store file");
        out.write(file.data(), static_cast<qint64>(file.size()));
    }

    auto keys = std::make_shared<MemoryKeySource>();
    keys->answers = control & 1;
    if (control & 2)
        keys->key = QByteArray(32, '\x5A');

    std::map<std::string, std::string> written;
    bool usable = true;
    {
        SecureFileStore store(path, keys);
        try {
            test::runTask(store.read("marlix_language"));
        } catch (const SecureStorageError &e) {
            // A sealed file whose keyring does not answer stays shut until it does.
            check(e.code() == "storage_locked" && !keys->answers, "loading failed", e.what());
            usable = false;
        }
        for (int i = 0; usable && i < 4 && input.remaining_bytes() > 0; ++i) {
            const std::string key = input.ConsumeRandomLengthString(40);
            const std::string value = input.ConsumeRandomLengthString(200);
            try {
                test::runTask(store.write(key, value));
                written[key] = value;
            } catch (const nlohmann::json::exception &) {
                // Texts that are not UTF-8 cannot go into the JSON file; the store is unchanged.
                check(!isValidUtf8(key) || !isValidUtf8(value), "a write of valid texts failed");
            }
        }
        for (const auto &[key, value] : written) {
            const auto back = test::runTask(store.read(key));
            check(back && *back == value, "the store does not read back what it wrote", key);
        }
    }
    if (written.empty())
        return 0;

    // A new store on the same file: the same values, and the file sealed exactly when a keyring answers.
    SecureFileStore again(path, keys);
    for (const auto &[key, value] : written) {
        const auto back = test::runTask(again.read(key));
        check(back && *back == value, "a reopened store lost a value", key);
    }
    QFile in(path);
    check(in.open(QIODevice::ReadOnly), "the written store file is missing");
    const auto document = tryParseJson(in.readAll().toStdString());
    check(document && document->is_object(), "the written store file is not a JSON object");
    const auto sealed = document->find("sealed");
    check(sealed != document->end() && sealed->is_boolean() && sealed->get<bool>() == keys->answers,
          "the store file is sealed when no keyring answers, or unsealed when one does");
    return 0;
}
