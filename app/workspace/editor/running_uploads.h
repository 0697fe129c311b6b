#pragma once

// Every attachment upload of the process while it runs, so that none outlives what it belongs
// to: closing the window and signing out settle them first. Each one either ends into its note
// within a grace (the editor that is open on it, or the stored note) or is cancelled and what the
// files server kept of it deleted, while the session can still reach the server. An upload never
// leaves a blob that no note refers to.

#include "core/files_service.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstddef>
#include <memory>

namespace marlix {

class AsyncEvent;

// At a sign-out the user waits for this long at most before the uploads still running go.
inline constexpr std::chrono::milliseconds kUploadGraceAtSignOut{3000};
// Half the window's close limit: the other half takes cancelled uploads away.
inline constexpr std::chrono::milliseconds kUploadGraceAtClose{1500};

class RunningUploads {
public:
    // One upload, from before its first byte until it has landed or been taken away.
    class Entry {
    public:
        Entry();
        ~Entry();
        Entry(const Entry &) = delete;
        Entry &operator=(const Entry &) = delete;

        const std::shared_ptr<UploadCancellation> &cancellation() const { return cancellation_; }
        void end();

    private:
        friend class RunningUploads;
        std::shared_ptr<UploadCancellation> cancellation_ = std::make_shared<UploadCancellation>();
        std::shared_ptr<AsyncEvent> ended_;
    };

    // Registered until the entry ends (or is destroyed).
    static std::shared_ptr<Entry> begin();
    static std::size_t count();

    // Waits up to `grace` (on the shell's sleeper) for every upload running now to land, cancels
    // the rest and waits until they are taken away; then waits for the note writes they started.
    static QCoro::Task<> settle(std::chrono::milliseconds grace);
    // True while a settle runs: an upload landing in an open editor then writes it at once.
    static bool isSettling();
};

} // namespace marlix
