// TOTP and the byte codecs behind it, against published vectors.

#include "server/crypto.h"
#include "server/totp.h"

#include <gtest/gtest.h>

namespace marlix::server {
namespace {

// RFC 6238 appendix B, HMAC-SHA1 rows: the 20-byte ASCII key "12345678901234567890", 8 digits.
TEST(Totp, MatchesRfc6238Sha1Vectors)
{
    // The key is passed as its raw ASCII bytes, and each row pairs a Unix time in seconds with the
    // 8-digit code expected at that time.
    const std::string key = "12345678901234567890";
    struct Row {
        int64_t time;
        const char *code;
    };
    // 1111111109 and 1111111111 fall in neighbouring 30-second steps (37037036 and 37037037).
    // 20000000000 is above 2^32, which is why Row::time is int64_t.
    const Row rows[] = {
        {59, "94287082"},         {1111111109, "07081804"}, {1111111111, "14050471"},
        {1234567890, "89005924"}, {2000000000, "69279037"}, {20000000000, "65353130"},
    };
    // Streaming the time names the failing row, since EXPECT_EQ alone prints only the two codes.
    for (const Row &row : rows)
        EXPECT_EQ(totpCode(key, row.time, 8), row.code) << "T=" << row.time;
}

// RFC 4226 appendix D: the HOTP values for counters 0..9 are the 6-digit codes of those steps.
TEST(Totp, SixDigitCodesMatchRfc4226Vectors)
{
    // totpCodeForStep takes the step number directly, so step n here is exactly counter n of the
    // listed values.
    const std::string key = "12345678901234567890";
    const char *codes[] = {"755224", "287082", "359152", "969429", "338314",
                           "254676", "287922", "162583", "399871", "520489"};
    for (int counter = 0; counter < 10; ++counter)
        EXPECT_EQ(totpCodeForStep(key, counter), codes[counter]) << counter;
    // 30 * 3 + 29 = 119 seconds, the last second of step 3 (119 / 30 = 3). totpCode with no digit
    // count must therefore give the counter-3 code in six digits, tying its time-to-step path to
    // totpCodeForStep.
    EXPECT_EQ(totpCode(key, 30 * 3 + 29), "969429");
}

TEST(Totp, StepIsFloorDivision)
{
    // Steps are 30 seconds wide: second 29 is still step 0, and second 30 starts step 1.
    EXPECT_EQ(totpStep(0), 0);
    EXPECT_EQ(totpStep(29), 0);
    EXPECT_EQ(totpStep(30), 1);
    // Negative times round toward minus infinity: -1 gives -1 where plain C++ division gives 0,
    // -30 is exactly -1, and -31 drops to -2.
    EXPECT_EQ(totpStep(-1), -1);
    EXPECT_EQ(totpStep(-30), -1);
    EXPECT_EQ(totpStep(-31), -2);
}

TEST(Totp, AcceptsOneStepEitherSideAndNeverAUsedStep)
{
    const std::string key = "an authenticator secret";
    // 56666667 * 30 = 1700000010, so now lies 5 seconds into its step, and the rows below don't
    // hinge on an edge of the step.
    const int64_t now = 1700000015; // inside step 56666667
    const int64_t step = totpStep(now);
    struct Row {
        int64_t codeStep;
        int64_t lastUsed;
        // expected is the step matchTotp reports for the matching code, or nullopt when the code
        // is refused.
        std::optional<int64_t> expected;
    };
    // Codes are accepted only within one step of now and only when their step is greater than
    // lastUsed. A code can't be used twice, and an older one can't follow a newer one. lastUsed 0
    // is below every step here.
    const Row rows[] = {
        {step, 0, step},              // current
        {step - 1, 0, step - 1},      // one behind
        {step + 1, 0, step + 1},      // one ahead
        {step - 2, 0, std::nullopt},  // too old
        {step + 2, 0, std::nullopt},  // too new
        {step, step, std::nullopt},   // this step already used
        {step - 1, step, std::nullopt}, // an older step after a newer one was used
        {step + 1, step, step + 1},   // the next step is still fine
    };
    for (const Row &row : rows) {
        // Each code is made from the same key for the row's step, so only the step window and
        // lastUsed decide the result.
        auto match = matchTotp(key, totpCodeForStep(key, row.codeStep), now, row.lastUsed);
        // The message gives both steps relative to now (e.g. -1 and 0) instead of eight-digit
        // absolute steps.
        EXPECT_EQ(match, row.expected) << "code of step " << row.codeStep - step << ", last used "
                                       << row.lastUsed - step;
    }
    // Lengths five and seven, an empty string, a non-digit and a leading space are all refused, so
    // input is neither trimmed nor padded.
    for (const char *bad : {"", "12345", "1234567", "12345a", " 123456"})
        EXPECT_FALSE(matchTotp(key, bad, now, 0)) << '"' << bad << '"';
}

// RFC 4648 section 10.
TEST(Codecs, Base32MatchesRfc4648)
{
    // Encoded lengths run 2, 4, 5, 7 and 8 characters for 1 to 5 input bytes, and 6 bytes give 10,
    // all without '=' padding.
    const std::pair<const char *, const char *> rows[] = {
        {"", ""},         {"f", "MY"},         {"fo", "MZXQ"},         {"foo", "MZXW6"},
        {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
    };
    // Each pair is checked both ways. Decoding again with six '=' appended shows trailing padding
    // is ignored even when its length doesn't match the input.
    for (const auto &[plain, encoded] : rows) {
        EXPECT_EQ(toBase32(plain), encoded);
        EXPECT_EQ(fromBase32(encoded), plain);
        EXPECT_EQ(fromBase32(std::string(encoded) + "======"), plain);
    }
    // Lowercase input decodes to the same bytes.
    EXPECT_EQ(fromBase32("mzxw6ytboi"), "foobar");
    // '1' is outside the base32 alphabet, so the whole decode fails instead of skipping the
    // character.
    EXPECT_FALSE(fromBase32("MZXW1"));
}

TEST(Codecs, Base64FormsAndDigests)
{
    // Plain base64 keeps '=' padding: six bytes need none, five need one, four need two.
    EXPECT_EQ(toBase64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(toBase64("fooba"), "Zm9vYmE=");
    EXPECT_EQ(toBase64("foob"), "Zm9vYg==");
    // Bytes 0xfb 0xff produce the two characters where the URL form differs, '-' and '_', and the
    // URL form drops the '=' the standard form would add after three characters.
    EXPECT_EQ(toBase64Url(std::string("\xfb\xff", 2)), "-_8");
    // The digest is hex-encoded to 64 lowercase digits before comparison.
    EXPECT_EQ(toHex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(newToken().size(), 43u);
    // Two calls differing is the only check here on the tokens' randomness.
    EXPECT_NE(newToken(), newToken());
    EXPECT_TRUE(constantTimeEquals("same", "same"));
    EXPECT_FALSE(constantTimeEquals("same", "sane"));
    // A string that only differs by extra length compares unequal too.
    EXPECT_FALSE(constantTimeEquals("same", "same!"));
    // The salt takes part in the digest, so one secret under two salts yields two digests.
    EXPECT_NE(verifierDigest("salt-a", "secret"), verifierDigest("salt-b", "secret"));
}

} // namespace
} // namespace marlix::server
