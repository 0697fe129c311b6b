#include "core/utf8_text.h"

#include <gtest/gtest.h>

namespace marlix {
namespace {

TEST(Utf8Text, EachMalformedSequenceBecomesOneReplacementCharacter)
{
    const QString r(QChar::ReplacementCharacter);
    const struct {
        const char *bytes;
        QString text;
    } cases[] = {
        {"plain", QStringLiteral("plain")},
        {"\xEF\xBB\xBF" "a", QString(QChar(0xFEFF)) + u'a'},        // the mark is kept
        {"\xD9\x85\xF0\x9F\x98\x80", QStringLiteral("م\U0001F600")},   // two and four bytes
        {"\xE2\x82" "A", r + u'A'},                                   // a sequence cut short: one
        {"a\xE2\x82", u'a' + r},                                      // ... also at the end
        {"\xF0\x9F\x98", r},
        {"\xC0\xAF", r + r},                                          // overlong: bytes apart
        {"\xE0\x80\xAF", r + r + r},
        {"\xED\xA0\x80", r + r + r},                                  // an encoded surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},                          // past U+10FFFF
        {"\xF5\x80", r + r},
        {"\x80\xBF", r + r},                                          // lone continuations
        {"\xC2\xC2\x80", r + QChar(0x80)},                            // a new lead restarts
        {"\xFF\xFE", r + r},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeUtf8Replacing(QByteArrayView(c.bytes)), c.text) << QByteArray(c.bytes).toHex().constData();

    // An error far into a long text leaves the text around it as it was.
    const QByteArray valid = QByteArray("نص ").repeated(1000);
    EXPECT_EQ(decodeUtf8Replacing(valid + "\xE2\x82" + valid), QString::fromUtf8(valid) + r + QString::fromUtf8(valid));
}

} // namespace
} // namespace marlix
