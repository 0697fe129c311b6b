#include "base64.h"

#include "core/base64_detail.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#define MARLIX_BASE64_AVX2 1
#include <immintrin.h>
#endif

// Envelopes are base64 twice over (the box inside, the whole outer text around it), so the codec
// sits on the path of every item read and write. Blocks of 24 bytes go through AVX2 where the
// processor has it; everything else, and every tail, through the scalar code, which is the
// reference the vector code is tested against.

namespace marlix {

namespace {

constexpr char stdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char urlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::uint8_t invalidSextet = 0xFF;

constexpr std::array<std::uint8_t, 256> decodeTable(const char *alphabet)
{
    std::array<std::uint8_t, 256> table{};
    for (auto &v : table)
        v = invalidSextet;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr auto stdDecode = decodeTable(stdAlphabet);
constexpr auto urlDecode = decodeTable(urlAlphabet);

#ifdef MARLIX_BASE64_AVX2

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// Spreads 24 input bytes (12 per lane) into 32 sextets, one per byte.
__attribute__((target("avx2"))) inline __m256i encodeReshuffle(__m256i input)
{
    const __m256i in = _mm256_shuffle_epi8(
        input, _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1, //
                               14, 15, 13, 14, 11, 12, 10, 11, 8, 9, 7, 8, 5, 6, 4, 5));
    const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(t1, t3);
}

// Sextets to characters: an offset per range, picked through a 16-entry table.
__attribute__((target("avx2"))) inline __m256i encodeTranslate(__m256i in, bool url)
{
    const std::int8_t v62 = url ? static_cast<std::int8_t>('-' - 62) : static_cast<std::int8_t>('+' - 62);
    const std::int8_t v63 = url ? static_cast<std::int8_t>('_' - 63) : static_cast<std::int8_t>('/' - 63);
    const __m256i lut = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, v62, v63, 0, 0, //
                                         65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, v62, v63, 0, 0);
    __m256i indices = _mm256_subs_epu8(in, _mm256_set1_epi8(51));
    const __m256i mask = _mm256_cmpgt_epi8(in, _mm256_set1_epi8(25));
    indices = _mm256_sub_epi8(indices, mask);
    return _mm256_add_epi8(in, _mm256_shuffle_epi8(lut, indices));
}

// Encodes whole blocks while at least 32 input bytes remain (each load reads 32, uses 24).
// Returns the number of input bytes consumed; `out` receives 4/3 of that.
__attribute__((target("avx2"))) std::size_t encodeBlocksAvx2(const std::uint8_t *src, std::size_t size,
                                                             char *out, bool url)
{
    std::size_t done = 0;
    const __m256i spread = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    while (size - done >= 32) {
        __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + done));
        block = _mm256_permutevar8x32_epi32(block, spread);
        block = encodeTranslate(encodeReshuffle(block), url);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), block);
        done += 24;
        out += 32;
    }
    return done;
}

// Characters to sextets. A character is valid when the class of its high nibble (one bit per
// nibble 2..7) is among the classes its low nibble allows; bytes from 0x80 up have no class.
// The sextet is the character plus an offset picked by the high nibble, corrected for the one
// character of each alphabet that shares its nibble with others ('/' and '_').
__attribute__((target("avx2"))) inline bool decodeTranslate(__m256i str, __m256i &values, bool url)
{
    // classes: nibble 2 = 0x01, 3 = 0x02, 4 = 0x04, 5 = 0x08, 6 = 0x10, 7 = 0x20
    const __m256i classOfHigh = _mm256_setr_epi8(0, 0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, //
                                                 0, 0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0, 0, 0, 0, 0, 0, 0, 0);
    // Per low nibble, the classes in which it makes a valid character:
    // '0'-'9' = 3/0..9, 'A'-'O' = 4/1..F, 'P'-'Z' = 5/0..A, 'a'-'o' = 6/1..F, 'p'-'z' = 7/0..A,
    // standard '+' = 2/B and '/' = 2/F; URL-safe '-' = 2/D and '_' = 5/F.
    const char l0 = 0x02 | 0x08 | 0x20;           // '0', 'P', 'p'
    const char l19 = 0x02 | 0x04 | 0x08 | 0x10 | 0x20; // digits and letters
    const char lA = 0x04 | 0x08 | 0x10 | 0x20;    // 'J', 'Z', 'j', 'z'
    const char lBtoE = 0x04 | 0x10;               // 'K'-'N', 'k'-'n'
    const char lB = url ? lBtoE : char(lBtoE | 0x01);
    const char lD = url ? char(lBtoE | 0x01) : lBtoE;
    const char lF = url ? char(0x04 | 0x10 | 0x08) : char(0x04 | 0x10 | 0x01);
    const __m256i classesOfLow = _mm256_setr_epi8(l0, l19, l19, l19, l19, l19, l19, l19, l19, l19, lA, lB, lBtoE, lD, lBtoE, lF,
                                                  l0, l19, l19, l19, l19, l19, l19, l19, l19, l19, lA, lB, lBtoE, lD, lBtoE, lF);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(str, 4), _mm256_set1_epi8(0x0F));
    const __m256i low = _mm256_and_si256(str, _mm256_set1_epi8(0x0F));
    // Bytes from 0x80 up: their high nibble (8..15) has no class, so they fail here.
    const __m256i ok = _mm256_and_si256(_mm256_shuffle_epi8(classOfHigh, high), _mm256_shuffle_epi8(classesOfLow, low));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(ok, _mm256_setzero_si256())) != 0)
        return false;
    // Offsets by high nibble: 2 -> the alphabet's character 62, 3 -> digits, 4/5 -> upper case,
    // 6/7 -> lower case.
    const char off2 = url ? char(62 - '-') : char(62 - '+');
    const __m256i offsetOfHigh = _mm256_setr_epi8(0, 0, off2, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, //
                                                  0, 0, off2, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    __m256i offset = _mm256_shuffle_epi8(offsetOfHigh, high);
    // The character 63 shares its nibble: '/' with '+' (standard), '_' with 'P'-'Z' (URL-safe).
    const char c63 = url ? '_' : '/';
    const char fix63 = url ? char((63 - '_') - (-65)) : char((63 - '/') - (62 - '+'));
    offset = _mm256_add_epi8(offset, _mm256_and_si256(_mm256_cmpeq_epi8(str, _mm256_set1_epi8(c63)),
                                                      _mm256_set1_epi8(fix63)));
    values = _mm256_add_epi8(str, offset);
    return true;
}

// Packs 32 sextets into 24 bytes (in the low 24 bytes of the result).
__attribute__((target("avx2"))) inline __m256i decodeReshuffle(__m256i in)
{
    const __m256i mergeAB = _mm256_maddubs_epi16(in, _mm256_set1_epi32(0x01400140));
    __m256i out = _mm256_madd_epi16(mergeAB, _mm256_set1_epi32(0x00011000));
    out = _mm256_shuffle_epi8(out, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                                    2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    return _mm256_permutevar8x32_epi32(out, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1));
}

// Decodes whole blocks of 32 characters while at least 64 remain, so that the last quantum (which
// may hold fill) is always left to the scalar code and every 32-byte store stays inside `out`.
// Returns the characters consumed, or npos when one was outside the alphabet.
__attribute__((target("avx2"))) std::size_t decodeBlocksAvx2(const char *src, std::size_t size,
                                                             std::uint8_t *out, bool url)
{
    std::size_t done = 0;
    while (size - done >= 64) {
        const __m256i str = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + done));
        __m256i values;
        if (!decodeTranslate(str, values, url))
            return std::string::npos;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), decodeReshuffle(values));
        done += 32;
        out += 24;
    }
    return done;
}

#endif // MARLIX_BASE64_AVX2

void encodeScalar(const std::uint8_t *src, std::size_t size, char *out, const char *alphabet, bool pad)
{
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v = (std::uint32_t(src[i]) << 16) | (std::uint32_t(src[i + 1]) << 8) | src[i + 2];
        *out++ = alphabet[(v >> 18) & 63];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = alphabet[(v >> 6) & 63];
        *out++ = alphabet[v & 63];
    }
    const std::size_t rest = size - i;
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t(src[i]) << 16;
        *out++ = alphabet[(v >> 18) & 63];
        *out++ = alphabet[(v >> 12) & 63];
        if (pad) {
            *out++ = '=';
            *out++ = '=';
        }
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t(src[i]) << 16) | (std::uint32_t(src[i + 1]) << 8);
        *out++ = alphabet[(v >> 18) & 63];
        *out++ = alphabet[(v >> 12) & 63];
        *out++ = alphabet[(v >> 6) & 63];
        if (pad)
            *out++ = '=';
    }
}

std::size_t encodedLength(std::size_t size, bool pad)
{
    return pad ? 4 * ((size + 2) / 3) : (size / 3) * 4 + (size % 3 == 0 ? 0 : size % 3 + 1);
}

// Decodes full 4-character quanta without fill; false on any character outside the alphabet.
bool decodeQuantaScalar(const char *src, std::size_t size, std::uint8_t *out,
                        const std::array<std::uint8_t, 256> &table)
{
    for (std::size_t i = 0; i < size; i += 4) {
        const std::uint8_t a = table[static_cast<unsigned char>(src[i])];
        const std::uint8_t b = table[static_cast<unsigned char>(src[i + 1])];
        const std::uint8_t c = table[static_cast<unsigned char>(src[i + 2])];
        const std::uint8_t d = table[static_cast<unsigned char>(src[i + 3])];
        if ((a | b | c | d) & 0xC0)
            return false;
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
        *out++ = static_cast<std::uint8_t>(v >> 16);
        *out++ = static_cast<std::uint8_t>(v >> 8);
        *out++ = static_cast<std::uint8_t>(v);
    }
    return true;
}

// Decodes a text whose length is a multiple of 4, with "=" fill allowed only as the last one or
// two characters, and the unused bits before the fill required to be zero. `dst` has room for
// size / 4 * 3 bytes (the vector code's 32-byte stores stay inside that, see decodeBlocksAvx2).
// Returns the number of bytes written, or npos on any failure.
std::size_t decodePaddedTo(std::string_view text, std::uint8_t *dst, const std::array<std::uint8_t, 256> &table,
                           bool url, bool allowVector)
{
    constexpr std::size_t failed = std::string::npos;
    const std::size_t size = text.size();
    if (size % 4 != 0)
        return failed;
    if (size == 0)
        return 0;
    std::size_t fill = 0;
    if (text[size - 1] == '=')
        fill = text[size - 2] == '=' ? 2 : 1;
    const std::size_t body = size - 4; // the last quantum is always done here
    std::size_t done = 0;
#ifdef MARLIX_BASE64_AVX2
    if (allowVector && haveAvx2()) {
        done = decodeBlocksAvx2(text.data(), body, dst, url);
        if (done == std::string::npos)
            return failed;
    }
#else
    (void)url;
    (void)allowVector;
#endif
    if (!decodeQuantaScalar(text.data() + done, body - done, dst + done / 4 * 3, table))
        return failed;
    std::size_t written = body / 4 * 3;
    const char *last = text.data() + body;
    const std::uint8_t a = table[static_cast<unsigned char>(last[0])];
    const std::uint8_t b = table[static_cast<unsigned char>(last[1])];
    const std::uint8_t c = fill >= 2 ? 0 : table[static_cast<unsigned char>(last[2])];
    const std::uint8_t d = fill >= 1 ? 0 : table[static_cast<unsigned char>(last[3])];
    if ((a | b | c | d) & 0xC0)
        return failed;
    // Unused bits must be zero, so every byte string has exactly one text.
    if ((fill == 2 && (b & 0x0F)) || (fill == 1 && (c & 0x03)))
        return failed;
    const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
    dst[written++] = static_cast<std::uint8_t>(v >> 16);
    if (fill < 2)
        dst[written++] = static_cast<std::uint8_t>(v >> 8);
    if (fill < 1)
        dst[written++] = static_cast<std::uint8_t>(v);
    return written;
}

} // namespace

namespace detail {

std::string base64EncodeWith(QByteArrayView bytes, bool url, bool pad, bool allowVector)
{
    std::string out;
    appendBase64(out, bytes, url, pad, allowVector);
    return out;
}

void appendBase64(std::string &out, QByteArrayView bytes, bool url, bool pad, bool allowVector)
{
    const std::size_t start = out.size();
    out.resize(start + encodedLength(static_cast<std::size_t>(bytes.size()), pad));
    base64EncodeTo(bytes, out.data() + start, url, pad, allowVector);
}

std::size_t base64EncodedLength(std::size_t size, bool pad)
{
    return encodedLength(size, pad);
}

std::size_t base64EncodeTo(QByteArrayView bytes, char *dst, bool url, bool pad, bool allowVector)
{
    const auto *src = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const auto size = static_cast<std::size_t>(bytes.size());
    std::size_t done = 0;
#ifdef MARLIX_BASE64_AVX2
    if (allowVector && haveAvx2())
        done = encodeBlocksAvx2(src, size, dst, url);
#else
    (void)allowVector;
#endif
    encodeScalar(src + done, size - done, dst + done / 3 * 4, url ? urlAlphabet : stdAlphabet, pad);
    return encodedLength(size, pad);
}

std::size_t base64DecodeToWith(std::string_view text, char *out, bool url, bool allowVector)
{
    return decodePaddedTo(text, reinterpret_cast<std::uint8_t *>(out), url ? urlDecode : stdDecode, url, allowVector);
}

std::size_t base64UrlDecodePaddedToWith(std::string_view text, char *out, bool allowVector)
{
    constexpr std::size_t failed = std::string::npos;
    // Putting the fill back: a length of 1 modulo 4 cannot be filled into a valid text.
    const std::size_t missing = (4 - text.size() % 4) % 4;
    if (missing == 3)
        return failed;
    auto *dst = reinterpret_cast<std::uint8_t *>(out);
    if (missing == 0)
        return decodePaddedTo(text, dst, urlDecode, true, allowVector);
    // All but the last partial quantum as they stand, then that quantum with its fill put back.
    const std::size_t whole = text.size() - (4 - missing);
    // A "=" inside the part that had no fill of its own is an error.
    if (whole > 0 && text[whole - 1] == '=')
        return failed;
    char tail[4] = {'=', '=', '=', '='};
    std::memcpy(tail, text.data() + whole, 4 - missing);
    const std::size_t head = decodePaddedTo(text.substr(0, whole), dst, urlDecode, true, allowVector);
    if (head == failed)
        return failed;
    const std::size_t last = decodePaddedTo(std::string_view(tail, 4), dst + head, urlDecode, true, false);
    return last == failed ? failed : head + last;
}

bool base64DecodeWith(std::string_view text, std::string &out, bool url, bool allowVector)
{
    out.resize(base64DecodedCapacity(text.size()));
    const std::size_t written = base64DecodeToWith(text, out.data(), url, allowVector);
    out.resize(written == std::string::npos ? 0 : written);
    return written != std::string::npos;
}

bool base64UrlDecodePaddedWith(std::string_view text, std::string &out, bool allowVector)
{
    out.resize(base64DecodedCapacity(text.size()));
    const std::size_t written = base64UrlDecodePaddedToWith(text, out.data(), allowVector);
    out.resize(written == std::string::npos ? 0 : written);
    return written != std::string::npos;
}

} // namespace detail

std::string base64Encode(QByteArrayView bytes)
{
    return detail::base64EncodeWith(bytes, false, true, true);
}

std::optional<QByteArray> base64Decode(std::string_view text)
{
    std::string out;
    if (!base64DecodeInto(text, out))
        return std::nullopt;
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

std::string base64UrlNoPad(QByteArrayView bytes)
{
    return detail::base64EncodeWith(bytes, true, false, true);
}

std::optional<QByteArray> base64UrlDecodePadded(std::string_view text)
{
    std::string out;
    if (!base64UrlDecodePaddedInto(text, out))
        return std::nullopt;
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

std::optional<std::size_t> base64DecodeTo(std::string_view text, char *out)
{
    const std::size_t written = detail::base64DecodeToWith(text, out, false, true);
    return written == std::string::npos ? std::nullopt : std::optional<std::size_t>(written);
}

std::optional<std::size_t> base64UrlDecodePaddedTo(std::string_view text, char *out)
{
    const std::size_t written = detail::base64UrlDecodePaddedToWith(text, out, true);
    return written == std::string::npos ? std::nullopt : std::optional<std::size_t>(written);
}

bool base64DecodeInto(std::string_view text, std::string &out)
{
    return detail::base64DecodeWith(text, out, false, true);
}

bool base64UrlDecodePaddedInto(std::string_view text, std::string &out)
{
    return detail::base64UrlDecodePaddedWith(text, out, true);
}

} // namespace marlix
