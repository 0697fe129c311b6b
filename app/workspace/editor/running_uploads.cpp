#include "workspace/editor/running_uploads.h"

#include "workspace/editor/note_write_queue.h"

#include "core/async_utils.h"
#include "core/sign_out_preparation.h"
#include "shell/close_flush.h"
#include "shell/ui_timing.h"

#include <algorithm>
#include <vector>

namespace marlix {

namespace {

struct Registry {
    std::vector<std::weak_ptr<AsyncEvent>> ended;
    std::vector<std::weak_ptr<UploadCancellation>> cancellations;
    int settling = 0;
    CloseFlushRegistration closeFlush{[] { return RunningUploads::settle(kUploadGraceAtClose); }};

    Registry()
    {
        addSignOutPreparation([] { return RunningUploads::settle(kUploadGraceAtSignOut); });
    }

    void prune()
    {
        for (std::size_t i = ended.size(); i-- > 0;) {
            auto event = ended[i].lock();
            if (!event || event->isSet()) {
                ended.erase(ended.begin() + std::ptrdiff_t(i));
                cancellations.erase(cancellations.begin() + std::ptrdiff_t(i));
            }
        }
    }
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

RunningUploads::Entry::Entry() : ended_(std::make_shared<AsyncEvent>()) {}

RunningUploads::Entry::~Entry()
{
    end();
}

void RunningUploads::Entry::end()
{
    ended_->set();
}

std::shared_ptr<RunningUploads::Entry> RunningUploads::begin()
{
    auto entry = std::make_shared<Entry>();
    auto &reg = registry();
    reg.prune();
    reg.ended.push_back(entry->ended_);
    reg.cancellations.push_back(entry->cancellation_);
    return entry;
}

std::size_t RunningUploads::count()
{
    registry().prune();
    return registry().ended.size();
}

bool RunningUploads::isSettling()
{
    return registry().settling > 0;
}

QCoro::Task<> RunningUploads::settle(std::chrono::milliseconds grace)
{
    auto &reg = registry();
    reg.prune();
    std::vector<std::shared_ptr<AsyncEvent>> ended;
    std::vector<std::shared_ptr<UploadCancellation>> cancellations;
    for (std::size_t i = 0; i < reg.ended.size(); ++i) {
        auto event = reg.ended[i].lock();
        auto cancellation = reg.cancellations[i].lock();
        if (event && cancellation) {
            ended.push_back(std::move(event));
            cancellations.push_back(std::move(cancellation));
        }
    }
    if (ended.empty())
        co_return;
    ++reg.settling;

    // Whichever comes first: every upload has ended, or the grace is over.
    auto gate = std::make_shared<AsyncEvent>();
    detach([](std::shared_ptr<Sleeper> sleeper, std::chrono::milliseconds wait, std::shared_ptr<AsyncEvent> open)
               -> QCoro::Task<> {
        co_await sleeper->sleep(wait);
        open->set();
    }(uiSleeper(), grace, gate));
    detach([](std::vector<std::shared_ptr<AsyncEvent>> all, std::shared_ptr<AsyncEvent> open) -> QCoro::Task<> {
        for (const auto &event : all)
            co_await awaitEvent(event);
        open->set();
    }(ended, gate));
    co_await awaitEvent(gate);

    for (std::size_t i = 0; i < ended.size(); ++i)
        if (!ended[i]->isSet())
            cancellations[i]->cancel();
    for (const auto &event : ended)
        co_await awaitEvent(event);
    // The notes the landed files went into, written.
    co_await NoteWriteQueue::drain();
    --registry().settling;
}

} // namespace marlix
