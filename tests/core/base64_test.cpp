#include "core/base64.h"
#include "core/base64_detail.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace marlix;

namespace {

QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string randomBytes(std::mt19937 &rng, std::size_t size)
{
    std::string out(size, '\0');
    for (auto &c : out)
        c = static_cast<char>(rng() & 0xFF);
    return out;
}

// RFC 4648, section 10.
TEST(Base64, PublishedVectors)
{
    struct Case {
        const char *plain;
        const char *standard;
        const char *url;
    };
    for (const Case &c : std::vector<Case>{{"", "", ""},
                                           {"f", "Zg==", "Zg"},
                                           {"fo", "Zm8=", "Zm8"},
                                           {"foo", "Zm9v", "Zm9v"},
                                           {"foob", "Zm9vYg==", "Zm9vYg"},
                                           {"fooba", "Zm9vYmE=", "Zm9vYmE"},
                                           {"foobar", "Zm9vYmFy", "Zm9vYmFy"}}) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(base64Encode(bytes(c.plain)), c.standard);
        EXPECT_EQ(base64UrlNoPad(bytes(c.plain)), c.url);
        EXPECT_EQ(base64Decode(c.standard), bytes(c.plain));
        EXPECT_EQ(base64UrlDecodePadded(c.url), bytes(c.plain));
        EXPECT_EQ(base64UrlDecodePadded(c.standard), bytes(c.plain)); // fill put back or already there
    }
    // The two alphabets differ only in the last two characters.
    EXPECT_EQ(base64Encode(bytes("\xFB\xFF\xBF")), "+/+/");
    EXPECT_EQ(base64UrlNoPad(bytes("\xFB\xFF\xBF")), "-_-_");
}

// The vector path and the scalar path must give the same texts and bytes at every length,
// including the lengths around the 24-byte and 32-character blocks.
TEST(Base64, VectorPathMatchesScalarPath)
{
    std::mt19937 rng(42);
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 200; ++n)
        sizes.push_back(n);
    sizes.push_back(4096);
    sizes.push_back(100'003);
    for (std::size_t size : sizes) {
        const std::string plain = randomBytes(rng, size);
        const QByteArrayView view(plain);
        for (bool url : {false, true}) {
            const std::string scalar = detail::base64EncodeWith(view, url, !url, false);
            const std::string vector = detail::base64EncodeWith(view, url, !url, true);
            ASSERT_EQ(vector, scalar) << size << (url ? " url" : " std");
            std::string decodedScalar, decodedVector;
            if (url) {
                ASSERT_TRUE(detail::base64UrlDecodePaddedWith(scalar, decodedScalar, false));
                ASSERT_TRUE(detail::base64UrlDecodePaddedWith(scalar, decodedVector, true));
            } else {
                ASSERT_TRUE(detail::base64DecodeWith(scalar, decodedScalar, false, false));
                ASSERT_TRUE(detail::base64DecodeWith(scalar, decodedVector, false, true));
            }
            ASSERT_EQ(decodedScalar, plain) << size;
            ASSERT_EQ(decodedVector, plain) << size;
        }
    }
}

TEST(Base64, StrictDecoderRefusesMalformedText)
{
    struct Case {
        const char *what;
        std::string text;
    };
    const std::vector<Case> standard = {
        {"length 1 mod 4", "Zm9vY"},
        {"missing fill", "Zg"},
        {"fill in the middle", "Zg==Zm9v"},
        {"three fill characters", "Z==="},
        {"fill only", "===="},
        {"white space", "Zm9v Ym Fy"},
        {"new line", "Zm9v\nYmFy"},
        {"url alphabet", "-_-_"},
        {"non-zero unused bits", "Zh=="},
        {"non-zero unused bits, one fill", "Zm9="},
        {"non-ASCII byte", "Zm9v\xC3\xA9mFy"},
        {"nul byte", std::string("Zm9v\0mFy", 8)},
    };
    for (const Case &c : standard) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(base64Decode(c.text), std::nullopt);
    }
    const std::vector<Case> url = {
        {"length 1 mod 4", "Zm9vY"},
        {"standard alphabet", "+/+/"},
        {"plus inside", "Zm9v+mFy"},
        {"fill in the middle", "Zg=Zm9v"},
        {"fill before a partial quantum", "Zm9=Yg"},
        {"white space", "Zm9v YmFy"},
        {"non-zero unused bits", "Zh"},
    };
    for (const Case &c : url) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(base64UrlDecodePadded(c.text), std::nullopt);
    }
}

// A bad character deep inside a long text lands in the vector path, not only in the tail.
TEST(Base64, BadCharacterInsideALongTextIsFound)
{
    std::mt19937 rng(3);
    const std::string plain = randomBytes(rng, 3000);
    const std::string good = base64Encode(QByteArrayView(plain));
    const std::string goodUrl = base64UrlNoPad(QByteArrayView(plain));
    for (std::size_t at : {0u, 31u, 32u, 40u, 63u, 64u, 1000u, 3990u}) {
        for (char bad : {'*', '\x80', '\xFF', '=', ' ', '\0'}) {
            std::string text = good;
            text[at] = bad;
            EXPECT_EQ(base64Decode(text), std::nullopt) << at << " " << int(bad);
            std::string urlText = goodUrl;
            urlText[at] = bad;
            EXPECT_EQ(base64UrlDecodePadded(urlText), std::nullopt) << at << " " << int(bad);
        }
        // Each alphabet's own characters 62 and 63 are foreign to the other.
        for (char foreign : {'-', '_'}) {
            std::string text = good;
            text[at] = foreign;
            EXPECT_EQ(base64Decode(text), std::nullopt) << at;
        }
        for (char foreign : {'+', '/'}) {
            std::string text = goodUrl;
            text[at] = foreign;
            EXPECT_EQ(base64UrlDecodePadded(text), std::nullopt) << at;
        }
    }
}

// Every byte value, at a place the vector code reads, is taken or refused exactly as the scalar
// code takes or refuses it, in both alphabets.
TEST(Base64, EveryByteValueInsideTheVectorPath)
{
    std::mt19937 rng(17);
    const std::string plain = randomBytes(rng, 300);
    for (bool url : {false, true}) {
        const std::string good = detail::base64EncodeWith(QByteArrayView(plain), url, !url, false);
        for (int value = 0; value < 256; ++value) {
            for (std::size_t at : {5u, 37u, 100u}) {
                std::string text = good;
                text[at] = static_cast<char>(value);
                std::string scalar, vector;
                const bool scalarOk = url ? detail::base64UrlDecodePaddedWith(text, scalar, false)
                                          : detail::base64DecodeWith(text, scalar, false, false);
                const bool vectorOk = url ? detail::base64UrlDecodePaddedWith(text, vector, true)
                                          : detail::base64DecodeWith(text, vector, false, true);
                ASSERT_EQ(vectorOk, scalarOk) << value << " at " << at << (url ? " url" : " std");
                ASSERT_EQ(vector, scalar) << value << " at " << at;
            }
        }
    }
}

// Writing into caller buffers of exactly the announced room: the vector code's block stores must
// stay inside (the sanitizer build sees any byte beyond).
TEST(Base64, BuffersOfTheAnnouncedRoomAreEnough)
{
    std::mt19937 rng(5);
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 200; ++n)
        sizes.push_back(n);
    sizes.push_back(4096);
    sizes.push_back(100'003);
    for (std::size_t size : sizes) {
        const std::string plain = randomBytes(rng, size);
        for (bool url : {false, true}) {
            const auto encoded = std::make_unique<char[]>(detail::base64EncodedLength(size, !url));
            const std::size_t length = detail::base64EncodeTo(QByteArrayView(plain), encoded.get(), url, !url);
            const std::string text(encoded.get(), length);
            ASSERT_EQ(text, detail::base64EncodeWith(QByteArrayView(plain), url, !url, false)) << size;

            const auto decoded = std::make_unique<char[]>(base64DecodedCapacity(text.size()));
            const auto written = url ? base64UrlDecodePaddedTo(text, decoded.get()) : base64DecodeTo(text, decoded.get());
            ASSERT_TRUE(written) << size;
            ASSERT_EQ(std::string(decoded.get(), *written), plain) << size;
        }
    }
    char room[base64DecodedCapacity(8)];
    EXPECT_EQ(base64DecodeTo("Zm9v*mFy", room), std::nullopt);
    EXPECT_EQ(base64UrlDecodePaddedTo("Zm9vY", room), std::nullopt);
}

TEST(Base64, DecodeIntoClearsTheBufferOnFailure)
{
    std::string out = "left over";
    EXPECT_FALSE(base64DecodeInto("Zm9v*", out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(base64UrlDecodePaddedInto("Zm9vYg", out));
    EXPECT_EQ(out, "foob");
}

} // namespace
