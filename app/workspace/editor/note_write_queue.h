#pragma once

// Every editor write of the process runs one after another. An editor opened on a note therefore
// never overtakes the save of another editor that just closed on it, and it starts from the
// newest version of the note: the store's, or one still queued for it.

#include "core/note_record.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace marlix {

class NoteWriteQueue {
public:
    // Runs `step` after every step queued before it; its failure reaches the caller only.
    static QCoro::Task<> enqueue(std::function<QCoro::Task<>()> step);
    // Completes once every step queued so far has run. The window's close waits on it.
    static QCoro::Task<> drain();

    // The record most recently queued for writing under its id, until that write has run.
    static std::optional<NoteRecord> pendingRecord(const QString &id);
    // Returns a ticket for forgetPending.
    static std::uint64_t rememberPending(const NoteRecord &note);
    // Forgets the record when it is still the one of the ticket.
    static void forgetPending(const QString &id, std::uint64_t ticket);
};

} // namespace marlix
