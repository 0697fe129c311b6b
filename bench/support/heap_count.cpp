/*
 * Counts heap use by defining malloc, calloc, realloc, free and the aligned allocators with C
 * linkage, each forwarding to glibc's __libc_ functions. Every successful allocation adds its
 * malloc_usable_size, and every free subtracts it, but only while the atomic counting flag is on.
 * A peak is kept beside the live total. start and stop bracket the measured work, and heapPeakOf
 * wraps one call between them.
 */
#include "heap_count.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

// Every allocation of the process goes through malloc (operator new and Qt's containers alike);
// these wrappers count the live bytes and their peak while `counting` is on.

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void __libc_free(void *);
void *__libc_memalign(std::size_t, std::size_t);
}

namespace {
std::atomic<bool> counting{false};
std::atomic<long long> heapNow{0};
std::atomic<long long> heapPeak{0};

void countIn(void *p)
{
    if (!p || !counting.load(std::memory_order_relaxed))
        return;
    // The usable size is counted, not the requested one, so a 10-byte request counts as whatever
    // block the allocator returned.
    auto size = static_cast<long long>(malloc_usable_size(p));
    auto now = heapNow.fetch_add(size) + size;
    auto peak = heapPeak.load();
    // The peak is raised only while this total is higher. A failed exchange reloads peak, so a
    // higher value stored by another thread ends the loop.
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}
void countOut(void *p)
{
    if (p && counting.load(std::memory_order_relaxed))
        heapNow.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}
} // namespace

extern "C" {
void *malloc(std::size_t size)
{
    void *p = __libc_malloc(size);
    countIn(p);
    return p;
}
void *calloc(std::size_t n, std::size_t size)
{
    void *p = __libc_calloc(n, size);
    countIn(p);
    return p;
}
void *realloc(void *old, std::size_t size)
{
    // The old block leaves the count before the call. Afterwards the live block comes back in: the
    // new one, or the old one when the call failed with a nonzero size. realloc to size 0
    // returning null counts nothing.
    countOut(old);
    void *p = __libc_realloc(old, size);
    countIn(p ? p : (size ? old : nullptr));
    return p;
}
void free(void *p)
{
    countOut(p);
    __libc_free(p);
}
void *memalign(std::size_t alignment, std::size_t size)
{
    void *p = __libc_memalign(alignment, size);
    countIn(p);
    return p;
}
void *aligned_alloc(std::size_t alignment, std::size_t size)
{
    // Both aligned entry points go through memalign, so they are counted once, there.
    return memalign(alignment, size);
}
int posix_memalign(void **out, std::size_t alignment, std::size_t size)
{
    void *p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace heapcount {

void start()
{
    // Both totals are reset before counting is turned on.
    heapNow = 0;
    heapPeak = 0;
    counting = true;
}

void stop()
{
    counting = false;
}

long long live()
{
    return heapNow.load();
}

long long peak()
{
    return heapPeak.load();
}

} // namespace heapcount

long long heapPeakOf(const std::function<void()> &work)
{
    heapcount::start();
    work();
    heapcount::stop();
    return heapcount::peak();
}
