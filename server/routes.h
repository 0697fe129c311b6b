#pragma once

// The route families of "/v1/".

namespace marlix::server {

class Router;
struct ServerOptions;

void addSyncRoutes(Router &router, const ServerOptions &options);
void addAccountRoutes(Router &router);
void addFilesRoutes(Router &router);

} // namespace marlix::server
