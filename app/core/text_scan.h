#pragma once

// Byte scans under the JSON module, on AVX2 where the processor has it: UTF-8 validation and the
// search for the next byte a JSON string cannot hold as is. The scalar forms are the reference the
// vector forms are tested against.

#include <cstddef>
#include <cstdint>

namespace marlix::detail {

// Well-formed UTF-8 (RFC 3629).
bool validUtf8(const char *data, std::size_t size, bool allowVector = true);

// Index of the first '"', '\\' or control character (below 0x20); `size` when there is none.
// Bytes from 0x80 up are passed over.
std::size_t findJsonSpecial(const char *data, std::size_t size, bool allowVector = true);

// The same bytes, many at a time, for texts that hold many of them: the offsets of those among
// the first bytes of the text, in order, at most `capacity` (at least 32). Returns their count and
// sets `scanned` to how many bytes were looked at: all of them, or fewer when `capacity` ran out
// (the next call goes on from there).
std::size_t findJsonSpecials(const char *data, std::size_t size, std::uint32_t *offsets, std::size_t capacity,
                             std::size_t &scanned, bool allowVector = true);

} // namespace marlix::detail
