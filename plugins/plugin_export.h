#pragma once

// Plug-in libraries are built with hidden symbols; only their registration function is exported.
#define MARLIX_PLUGIN_EXPORT __attribute__((visibility("default")))
