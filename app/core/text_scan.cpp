#include "text_scan.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#define MARLIX_SCAN_AVX2 1
#include <immintrin.h>
#endif

namespace marlix::detail {

namespace {

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

inline std::uint64_t load64(const unsigned char *p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline bool hasZeroByte(std::uint64_t w)
{
    return ((w - ones) & ~w & highs) != 0;
}

bool validUtf8Scalar(const unsigned char *p, const unsigned char *end)
{
    while (p < end) {
        while (end - p >= 8 && (load64(p) & highs) == 0)
            p += 8;
        if (p >= end)
            break;
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        std::size_t need;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 3;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 4;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < need || p[1] < lo || p[1] > hi)
            return false;
        for (std::size_t i = 2; i < need; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += need;
    }
    return true;
}

std::size_t findSpecialScalar(const unsigned char *begin, const unsigned char *end)
{
    const unsigned char *p = begin;
    while (end - p >= 8) {
        const std::uint64_t w = load64(p);
        // Below 0x20 (bytes from 0x80 up never match), '"' or '\\'.
        if (((w - ones * 0x20) & ~w & highs) != 0 || hasZeroByte(w ^ (ones * '"')) || hasZeroByte(w ^ (ones * '\\')))
            break;
        p += 8;
    }
    while (p < end && *p != '"' && *p != '\\' && *p >= 0x20)
        ++p;
    return static_cast<std::size_t>(p - begin);
}

// Offsets are stored plus `base`, so the vector code can hand its tail over.
std::size_t findSpecialsScalar(const unsigned char *begin, std::size_t size, std::uint32_t *offsets,
                               std::size_t capacity, std::size_t &scanned, std::size_t base = 0)
{
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < size) {
        i += findSpecialScalar(begin + i, begin + size);
        if (i == size)
            break;
        if (count == capacity) {
            scanned = i;
            return count;
        }
        offsets[count++] = static_cast<std::uint32_t>(base + i);
        ++i;
    }
    scanned = size;
    return count;
}

#ifdef MARLIX_SCAN_AVX2

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// UTF-8 validation after Keiser and Lemire, "Validating UTF-8 In Less Than One Instruction Per
// Byte": each byte is classified together with the one before it through three 16-entry tables,
// and the expected continuations of 3- and 4-byte sequences are checked apart.
constexpr std::uint8_t tooShort = 1 << 0;
constexpr std::uint8_t tooLong = 1 << 1;
constexpr std::uint8_t overlong3 = 1 << 2;
constexpr std::uint8_t tooLarge = 1 << 3;
constexpr std::uint8_t surrogate = 1 << 4;
constexpr std::uint8_t overlong2 = 1 << 5;
constexpr std::uint8_t tooLarge1000 = 1 << 6;
constexpr std::uint8_t overlong4 = 1 << 6;
constexpr std::uint8_t twoConts = 1 << 7;
constexpr std::uint8_t carry = tooShort | tooLong | twoConts;

#define MARLIX_TABLE16(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)

__attribute__((target("avx2"))) inline __m256i highNibbles(__m256i v)
{
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

template<int N>
__attribute__((target("avx2"))) inline __m256i previous(__m256i input, __m256i prior)
{
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prior, input, 0x21), 16 - N);
}

__attribute__((target("avx2"))) inline __m256i checkBlock(__m256i input, __m256i prior)
{
    const __m256i prev1 = previous<1>(input, prior);
    const __m256i byte1High = _mm256_shuffle_epi8(
        MARLIX_TABLE16(char(tooLong), char(tooLong), char(tooLong), char(tooLong), char(tooLong), char(tooLong),
                       char(tooLong), char(tooLong), char(twoConts), char(twoConts), char(twoConts), char(twoConts),
                       char(tooShort | overlong2), char(tooShort), char(tooShort | overlong3 | surrogate),
                       char(tooShort | tooLarge | tooLarge1000 | overlong4)),
        highNibbles(prev1));
    const __m256i byte1Low = _mm256_shuffle_epi8(
        MARLIX_TABLE16(char(carry | overlong3 | overlong2 | overlong4), char(carry | overlong2), char(carry),
                       char(carry), char(carry | tooLarge), char(carry | tooLarge | tooLarge1000),
                       char(carry | tooLarge | tooLarge1000), char(carry | tooLarge | tooLarge1000),
                       char(carry | tooLarge | tooLarge1000), char(carry | tooLarge | tooLarge1000),
                       char(carry | tooLarge | tooLarge1000), char(carry | tooLarge | tooLarge1000),
                       char(carry | tooLarge | tooLarge1000), char(carry | tooLarge | tooLarge1000 | surrogate),
                       char(carry | tooLarge | tooLarge1000), char(carry | tooLarge | tooLarge1000)),
        _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    const __m256i byte2High = _mm256_shuffle_epi8(
        MARLIX_TABLE16(char(tooShort), char(tooShort), char(tooShort), char(tooShort), char(tooShort), char(tooShort),
                       char(tooShort), char(tooShort),
                       char(tooLong | overlong2 | twoConts | overlong3 | tooLarge1000 | overlong4),
                       char(tooLong | overlong2 | twoConts | overlong3 | tooLarge),
                       char(tooLong | overlong2 | twoConts | surrogate | tooLarge),
                       char(tooLong | overlong2 | twoConts | surrogate | tooLarge), char(tooShort), char(tooShort),
                       char(tooShort), char(tooShort)),
        highNibbles(input));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
    // Third and fourth bytes of a sequence must be continuations: the tables above flag two
    // continuations in a row, and this cancels exactly the expected ones.
    const __m256i prev2 = previous<2>(input, prior);
    const __m256i prev3 = previous<3>(input, prior);
    const __m256i isThird = _mm256_subs_epu8(prev2, _mm256_set1_epi8(char(0xE0 - 0x80)));
    const __m256i isFourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(char(0xF0 - 0x80)));
    const __m256i must23 = _mm256_and_si256(_mm256_or_si256(isThird, isFourth), _mm256_set1_epi8(char(0x80)));
    return _mm256_xor_si256(must23, special);
}

#undef MARLIX_TABLE16

__attribute__((target("avx2"))) bool validUtf8Avx2(const unsigned char *p, std::size_t size)
{
    __m256i error = _mm256_setzero_si256();
    __m256i prior = _mm256_setzero_si256();
    std::size_t i = 0;
    while (i + 32 <= size) {
        // Long ASCII stretches (base64 texts, most Latin text) are passed four blocks at a time.
        if (i + 128 <= size && _mm256_movemask_epi8(prior) == 0) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 64));
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 96));
            if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d))) == 0) {
                prior = d;
                i += 128;
                continue;
            }
        }
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
        // A block of ASCII after a complete sequence cannot hold an error.
        if (_mm256_movemask_epi8(_mm256_or_si256(input, prior)) != 0)
            error = _mm256_or_si256(error, checkBlock(input, prior));
        prior = input;
        i += 32;
    }
    // The rest, padded with zeros (ASCII); then one block of zeros so that a sequence cut off at
    // the end shows as too short.
    alignas(32) unsigned char tail[32] = {};
    std::memcpy(tail, p + i, size - i);
    const __m256i last = _mm256_load_si256(reinterpret_cast<const __m256i *>(tail));
    error = _mm256_or_si256(error, checkBlock(last, prior));
    error = _mm256_or_si256(error, checkBlock(_mm256_setzero_si256(), last));
    return _mm256_testz_si256(error, error) != 0;
}

// 0xFF for each of the 32 bytes at p that is '"', '\\' or below 0x20.
__attribute__((target("avx2"))) inline __m256i specialHits(const unsigned char *p)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
    return _mm256_or_si256(control, _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')),
                                                     _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))));
}

__attribute__((target("avx2"))) std::size_t findSpecialAvx2(const unsigned char *begin, std::size_t size)
{
    std::size_t i = 0;
    // Two blocks per test while nothing is found.
    while (i + 64 <= size) {
        const __m256i first = specialHits(begin + i);
        const __m256i second = specialHits(begin + i + 32);
        if (!_mm256_testz_si256(_mm256_or_si256(first, second), _mm256_or_si256(first, second)))
            break;
        i += 64;
    }
    for (; i + 32 <= size; i += 32) {
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(specialHits(begin + i)));
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    return i + findSpecialScalar(begin + i, begin + size);
}

// Bit i set when byte i of the 32 at p is '"', '\\' or below 0x20.
__attribute__((target("avx2"))) inline std::uint32_t specialMask(const unsigned char *p)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(specialHits(p)));
}

__attribute__((target("avx2"))) std::size_t findSpecialsAvx2(const unsigned char *begin, std::size_t size,
                                                              std::uint32_t *offsets, std::size_t capacity,
                                                              std::size_t &scanned)
{
    std::size_t i = 0, count = 0;
    for (; i + 32 <= size; i += 32) {
        std::uint32_t mask = specialMask(begin + i);
        if (count + static_cast<std::size_t>(std::popcount(mask)) > capacity) {
            scanned = i;
            return count;
        }
        for (; mask != 0; mask &= mask - 1)
            offsets[count++] = static_cast<std::uint32_t>(i + static_cast<std::size_t>(std::countr_zero(mask)));
    }
    std::size_t tail = 0;
    count += findSpecialsScalar(begin + i, size - i, offsets + count, capacity - count, tail, i);
    scanned = i + tail;
    return count;
}

#endif // MARLIX_SCAN_AVX2

} // namespace

bool validUtf8(const char *data, std::size_t size, bool allowVector)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
#ifdef MARLIX_SCAN_AVX2
    if (allowVector && size >= 64 && haveAvx2())
        return validUtf8Avx2(p, size);
#else
    (void)allowVector;
#endif
    return validUtf8Scalar(p, p + size);
}

std::size_t findJsonSpecials(const char *data, std::size_t size, std::uint32_t *offsets, std::size_t capacity,
                             std::size_t &scanned, bool allowVector)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
#ifdef MARLIX_SCAN_AVX2
    if (allowVector && haveAvx2())
        return findSpecialsAvx2(p, size, offsets, capacity, scanned);
#else
    (void)allowVector;
#endif
    return findSpecialsScalar(p, size, offsets, capacity, scanned);
}

std::size_t findJsonSpecial(const char *data, std::size_t size, bool allowVector)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
#ifdef MARLIX_SCAN_AVX2
    if (allowVector && size >= 32 && haveAvx2())
        return findSpecialAvx2(p, size);
#else
    (void)allowVector;
#endif
    return findSpecialScalar(p, p + size);
}

} // namespace marlix::detail
