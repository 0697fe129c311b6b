#pragma once

// The secure key-value store as the app reaches it: through the secure-storage plug-in's
// channel "marlix_note/secure_storage".

#include "core/secure_store.h"

#include "engine/method_channel.h"
#include "shell/close_flush.h"

#include <memory>

namespace marlix {

inline constexpr const char *kSecureStorageChannel = "marlix_note/secure_storage";

class ChannelSecureStore final : public SecureStore {
public:
    explicit ChannelSecureStore(engine::BinaryMessenger *messenger);

    QCoro::Task<std::optional<std::string>> read(std::string key) override;
    QCoro::Task<> write(std::string key, std::string value) override;
    QCoro::Task<> remove(std::string key) override;

    // Finishes once every write and delete sent before it has been carried out by the plug-in.
    QCoro::Task<> flushPendingWrites();

private:
    engine::MethodChannel channel_;
    std::shared_ptr<int> writesInFlight_ = std::make_shared<int>(0);
    // Closing the window waits for writes already sent.
    CloseFlushRegistration onClose_;
};

} // namespace marlix
