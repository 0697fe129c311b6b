#pragma once

// Shared by the account service tests: English texts on an in-memory store.

#include "core/secure_store.h"

#include <memory>

namespace marlix::test {

// Installs a fresh in-memory store as the process-wide one and switches the texts to English.
std::shared_ptr<InMemorySecureStore> useEnglishOnMemoryStore();

} // namespace marlix::test
