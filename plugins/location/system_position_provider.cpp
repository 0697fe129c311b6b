#include "location/position_provider.h"

namespace marlix::plugins {

std::shared_ptr<PositionProvider> systemPositionProvider()
{
    return qtPositionProvider();
}

} // namespace marlix::plugins
