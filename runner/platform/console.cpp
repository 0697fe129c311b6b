#include "platform/console.h"

namespace marlix::runner {

void attachConsole() {}

} // namespace marlix::runner
