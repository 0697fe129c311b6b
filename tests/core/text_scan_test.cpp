#include "core/text_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace marlix::detail;

namespace {

// Byte strings built from pieces that are valid and invalid in every way UTF-8 can be, placed
// at every offset against the 32-byte blocks of the vector code.
const std::vector<std::string> &pieces()
{
    static const std::vector<std::string> list = {
        "a", "plain ascii ", "\n", "\"", "\\", "\x1f",
        "\xC2\x80", "\xDF\xBF", "\xD9\x85", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF",
        "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80",
        // invalid:
        "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xC2", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80",
        "\xED\xBF\xBF", "\xE2\x82", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
        "\xF8\x88\x80\x80\x80", "\xFF", "\xFE", "\xF0\x9F\x98", "\xC2\xC2\x80",
    };
    return list;
}

TEST(TextScan, VectorValidationMatchesScalar)
{
    std::mt19937 rng(5);
    int invalid = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Long ASCII stretches now and then, so sequences land on block edges.
        if (rng() % 3 == 0)
            text.append(rng() % 70, 'x');
        const int count = 1 + static_cast<int>(rng() % 30);
        for (int i = 0; i < count; ++i) {
            // Mostly valid pieces: one invalid piece among them is the interesting case.
            const std::size_t pick = rng() % 4 == 0 ? rng() % pieces().size() : rng() % 16;
            text += pieces()[pick];
        }
        if (rng() % 2)
            text.append(rng() % 40, 'y');
        const bool scalar = validUtf8(text.data(), text.size(), false);
        const bool vector = validUtf8(text.data(), text.size(), true);
        ASSERT_EQ(vector, scalar) << round;
        invalid += scalar ? 0 : 1;
    }
    // Both kinds were really exercised.
    EXPECT_GT(invalid, 1000);
    EXPECT_LT(invalid, 19000);
}

TEST(TextScan, SequenceCutAtTheEnd)
{
    for (std::size_t pad = 0; pad < 70; ++pad) {
        for (const char *cut : {"\xC3", "\xE2\x82", "\xF0\x9F\x98"}) {
            const std::string text = std::string(pad, 'a') + cut;
            EXPECT_FALSE(validUtf8(text.data(), text.size(), true)) << pad;
            EXPECT_FALSE(validUtf8(text.data(), text.size(), false)) << pad;
        }
        const std::string whole = std::string(pad, 'a') + "\xF0\x9F\x98\x80";
        EXPECT_TRUE(validUtf8(whole.data(), whole.size(), true)) << pad;
    }
}

TEST(TextScan, FindSpecialMatchesScalar)
{
    std::mt19937 rng(9);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const int count = static_cast<int>(rng() % 60);
        for (int i = 0; i < count; ++i)
            text += pieces()[rng() % pieces().size()];
        const std::size_t scalar = findJsonSpecial(text.data(), text.size(), false);
        ASSERT_EQ(findJsonSpecial(text.data(), text.size(), true), scalar) << round;
        const std::size_t expected = text.find_first_of(std::string("\"\\\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a"
                                                                    "\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
                                                                    "\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f",
                                                                    34));
        ASSERT_EQ(scalar, expected == std::string::npos ? text.size() : expected) << round;
    }
}

// Found many at a time: every special byte exactly once, in order, whatever the capacity, and
// a call that runs out of room goes on where it stopped.
TEST(TextScan, FindSpecialsInBatches)
{
    std::mt19937 rng(13);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int count = static_cast<int>(rng() % (round % 10 == 0 ? 400 : 60));
        for (int i = 0; i < count; ++i)
            text += pieces()[rng() % pieces().size()];
        std::vector<std::uint32_t> expected;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '"' || c == '\\' || c < 0x20)
                expected.push_back(static_cast<std::uint32_t>(i));
        }
        for (bool vector : {false, true}) {
            for (std::size_t capacity : {std::size_t{32}, std::size_t{45}, std::size_t{128}}) {
                std::vector<std::uint32_t> found;
                std::uint32_t batch[128];
                for (std::size_t base = 0; base < text.size();) {
                    std::size_t scanned = 0;
                    const std::size_t n =
                        findJsonSpecials(text.data() + base, text.size() - base, batch, capacity, scanned, vector);
                    ASSERT_LE(n, capacity);
                    ASSERT_GT(scanned, 0u);
                    for (std::size_t k = 0; k < n; ++k)
                        found.push_back(static_cast<std::uint32_t>(base + batch[k]));
                    base += scanned;
                }
                ASSERT_EQ(found, expected) << round << (vector ? " vector " : " scalar ") << capacity;
            }
        }
    }
}

} // namespace
