#pragma once

// The secure key-value store as the app reaches it: through the secure-storage plug-in's
// channel "marlix_note/secure_storage".

#include "core/secure_store.h"

#include "engine/method_channel.h"

namespace marlix {

inline constexpr const char *kSecureStorageChannel = "marlix_note/secure_storage";

class ChannelSecureStore final : public SecureStore {
public:
    explicit ChannelSecureStore(engine::BinaryMessenger *messenger);

    QCoro::Task<std::optional<std::string>> read(std::string key) override;
    QCoro::Task<> write(std::string key, std::string value) override;
    QCoro::Task<> remove(std::string key) override;

private:
    engine::MethodChannel channel_;
};

} // namespace marlix
