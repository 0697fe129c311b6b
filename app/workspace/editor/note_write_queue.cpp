#include "workspace/editor/note_write_queue.h"

#include "core/async_utils.h"
#include "shell/close_flush.h"

#include <QHash>

#include <exception>
#include <memory>

namespace marlix {

namespace {

struct QueueState {
    std::shared_ptr<AsyncEvent> tail = [] {
        auto done = std::make_shared<AsyncEvent>();
        done->set();
        return done;
    }();
    QHash<QString, std::pair<std::uint64_t, NoteRecord>> pending;
    std::uint64_t nextTicket = 1;
    // Writes of editors that are already gone still finish before the window closes.
    CloseFlushRegistration flush{[] { return NoteWriteQueue::drain(); }};
};

QueueState &queue()
{
    static QueueState state;
    return state;
}

} // namespace

QCoro::Task<> NoteWriteQueue::enqueue(std::function<QCoro::Task<>()> step)
{
    auto previous = queue().tail;
    auto mine = std::make_shared<AsyncEvent>();
    queue().tail = mine;
    co_await awaitEvent(previous);
    std::exception_ptr failure;
    try {
        co_await step();
    } catch (...) {
        failure = std::current_exception();
    }
    mine->set();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> NoteWriteQueue::drain()
{
    co_await awaitEvent(queue().tail);
}

std::optional<NoteRecord> NoteWriteQueue::pendingRecord(const QString &id)
{
    auto found = queue().pending.constFind(id);
    if (found == queue().pending.constEnd())
        return std::nullopt;
    return found->second;
}

std::uint64_t NoteWriteQueue::rememberPending(const NoteRecord &note)
{
    auto ticket = queue().nextTicket++;
    queue().pending.insert(note.id, {ticket, note});
    return ticket;
}

void NoteWriteQueue::forgetPending(const QString &id, std::uint64_t ticket)
{
    auto found = queue().pending.find(id);
    if (found != queue().pending.end() && found->first == ticket)
        queue().pending.erase(found);
}

} // namespace marlix
