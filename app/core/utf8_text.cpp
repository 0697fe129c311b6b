#include "core/utf8_text.h"

#include <QStringDecoder>

namespace marlix {

namespace {

// The Encoding Standard's UTF-8 decoder, byte by byte: the slow path, for text that holds an error.
QString decodeByteByByte(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    char32_t point = 0;
    int needed = 0;
    int seen = 0;
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                out += QChar(char16_t(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                lower = byte == 0xE0 ? 0xA0 : 0x80;
                upper = byte == 0xED ? 0x9F : 0xBF;
                needed = 2;
                point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                lower = byte == 0xF0 ? 0x90 : 0x80;
                upper = byte == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                point = byte & 0x07;
            } else {
                out += QChar(QChar::ReplacementCharacter);
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The sequence so far is one error; this byte starts afresh.
            needed = seen = 0;
            point = 0;
            lower = 0x80;
            upper = 0xBF;
            out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        point = (point << 6) | (byte & 0x3F);
        if (++seen < needed)
            continue;
        if (QChar::requiresSurrogates(point)) {
            out += QChar(QChar::highSurrogate(point));
            out += QChar(QChar::lowSurrogate(point));
        } else {
            out += QChar(char16_t(point));
        }
        needed = seen = 0;
        point = 0;
    }
    if (needed != 0)
        out += QChar(QChar::ReplacementCharacter);
    return out;
}

} // namespace

QString decodeUtf8Replacing(QByteArrayView bytes)
{
    // Qt's decoder is fast and reads well-formed text the same; where a text holds an error it puts
    // a U+FFFD for each byte of a cut-off sequence, so such a text is read again byte by byte.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (!decoder.hasError())
        return text;
    return decodeByteByByte(bytes);
}

} // namespace marlix
