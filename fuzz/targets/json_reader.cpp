// The JSON module's reader against the library's own parser (ordered_json::parse): the same
// accept/refuse decision and, when both accept, the same value and the same written bytes.
// Allowed differences, all refusals of ours: invalid UTF-8, escaped lone surrogates (the library
// refuses both as well), nesting deeper than maxJsonDepth, and reals that underflow to zero or a
// subnormal (the library keeps those as 0 or the subnormal, also where a later duplicate key
// replaces them). The library also takes a NUL byte
// for the end of the text; JSON has no place for one, so any text holding one must be refused.

#include "fuzz_support.h"

#include "core/json.h"

#include <cmath>
#include <cstdint>

using marlix::Json;
using namespace marlix::fuzz;

namespace {

int depthOf(const Json &value)
{
    int deepest = 0;
    if (value.is_object() || value.is_array()) {
        for (const auto &element : value)
            deepest = std::max(deepest, depthOf(element));
        return deepest + 1;
    }
    return 0;
}

bool holdsTinyReal(const Json &value)
{
    if (value.is_number_float()) {
        const double v = value.get<double>();
        return std::fpclassify(v) == FP_ZERO || std::fpclassify(v) == FP_SUBNORMAL;
    }
    if (value.is_object() || value.is_array()) {
        for (const auto &element : value)
            if (holdsTinyReal(element))
                return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = bytesOf(data, size);

    std::optional<Json> ours;
    std::string ourError;
    try {
        ours = marlix::parseJson(text);
    } catch (const marlix::JsonError &e) {
        ourError = e.what();
    }
    if (text.find('\0') != std::string_view::npos) {
        check(!ours, "a text holding a NUL byte was accepted");
        return 0;
    }
    const Json theirs = Json::parse(text.begin(), text.end(), nullptr, false);
    const bool theyAccept = !theirs.is_discarded();

    if (ours && !theyAccept)
        fail("our reader accepted what the library refuses", marlix::dumpJson(*ours));
    if (!ours && theyAccept) {
        // A tiny real may have been replaced by a later value under the same key, so every value
        // the library read is looked at, not only the tree it kept.
        bool readTinyReal = false;
        if (ourError.find("number out of range") != std::string::npos) {
            (void)Json::parse(
                text.begin(), text.end(),
                [&](int, Json::parse_event_t event, Json &parsed) {
                    if (event == Json::parse_event_t::value && holdsTinyReal(parsed))
                        readTinyReal = true;
                    return true;
                },
                false);
        }
        const bool allowed = !marlix::isValidUtf8(text) || depthOf(theirs) > marlix::maxJsonDepth || readTinyReal;
        check(allowed, "our reader refused what the library accepts", ourError);
        return 0;
    }
    if (!ours)
        return 0;

    // Same value, same kinds of numbers, same written bytes.
    const std::string written = marlix::dumpJson(*ours);
    check(written == theirs.dump(), "written bytes differ from the library's", written);
    check(marlix::dumpJson(theirs) == written, "our writer differs on the library's value");
    check(*ours == theirs, "values differ");

    // What we write reads back as the same value.
    const Json again = marlix::parseJson(written);
    check(marlix::dumpJson(again) == written, "written text does not read back the same");

    // The prefix reader takes the same value and leaves only white space (it reads no BOM).
    if (!(size >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")) {
        std::size_t consumed = 0;
        Json prefix;
        try {
            prefix = marlix::parseJsonPrefix(text, consumed);
        } catch (const marlix::JsonError &e) {
            fail("the prefix reader refused a valid text", e.what());
        }
        check(consumed <= size, "the prefix reader took more than the text");
        check(text.substr(consumed).find_first_not_of(" \t\r\n") == std::string_view::npos,
              "the prefix reader stopped before the end of the value");
        check(marlix::dumpJson(prefix) == written, "the prefix reader read another value");
    }
    return 0;
}
