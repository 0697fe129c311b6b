#pragma once

// The engine's QObject classes are imported by address on Windows in every other module. Their
// signals are handed to QObject::connect by address, and without the import a module's address of
// a signal is its own jump stub, which the engine's meta-object does not know: the connection
// would fail. The engine itself is linked with every symbol exported, so it needs no mark.
#if defined(_WIN32) && !defined(MARLIX_ENGINE_BUILDING)
#define MARLIX_ENGINE_API __declspec(dllimport)
#else
#define MARLIX_ENGINE_API
#endif
