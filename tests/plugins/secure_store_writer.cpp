// Writes key-0, key-1, ... to a secure store file one after another, printing each number once its
// write has finished, until it is killed. Usage: secure_store_writer <file> sealed|unsealed
#include "fake_key_source.h"
#include "secure_storage/secure_file_store.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

QCoro::Task<> writeForever(std::shared_ptr<marlix::plugins::SecureFileStore> store)
{
    for (int i = 0;; ++i) {
        co_await store->write("key-" + std::to_string(i), "value-" + std::to_string(i));
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    auto keys = std::make_shared<marlix::test::FakeKeySource>();
    keys->key = QByteArray(32, 's');
    keys->answers = std::string(argv[2]) == "sealed";
    auto store = std::make_shared<marlix::plugins::SecureFileStore>(QString::fromLocal8Bit(argv[1]), keys);
    QTimer::singleShot(0, [store] {
        auto task = writeForever(store);
        (void)task;
    });
    return app.exec();
}
