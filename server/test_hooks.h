#pragma once

// Routes below "/__test/", served only when the server runs with test hooks.

namespace marlix::server {

class Router;

void addTestHookRoutes(Router &router);

} // namespace marlix::server
