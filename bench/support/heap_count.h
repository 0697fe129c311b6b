#pragma once

// Counts the live heap bytes of the process and their peak. Linking this file replaces malloc and
// its family for the whole program (they forward to glibc's); counting is off until started, so
// timed code pays nothing for it.

#include <functional>

namespace heapcount {

// Starts counting from zero (again, when already on): live bytes and peak.
void start();
void stop();
// Bytes allocated and not freed since start, and the highest that figure reached.
long long live();
long long peak();

} // namespace heapcount

// The heap peak above what was live when the work began, in bytes.
long long heapPeakOf(const std::function<void()> &work);
