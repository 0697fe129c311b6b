#include "workspace/home/note_search.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace marlix {

bool matchesSearchText(const NoteRecord &note, const QString &text)
{
    if (note.title.contains(text, Qt::CaseSensitive))
        return true;
    if (!note.isChecklist)
        return note.body.contains(text, Qt::CaseSensitive);
    for (const auto &item : note.checklistItems) {
        if (item.text.contains(text, Qt::CaseSensitive))
            return true;
        if (item.label && item.label->contains(text, Qt::CaseSensitive))
            return true;
    }
    return false;
}

bool matchesSearchAndTag(const NoteRecord &note, const QString &searchText, const std::optional<QString> &tagFilter)
{
    if (!searchText.isEmpty() && !matchesSearchText(note, searchText))
        return false;
    return !tagFilter || note.tagIds.contains(*tagFilter);
}

namespace {

// The searched text at `index`; null past the last one or for an item without a label.
const QString *searchedText(const NoteRecord &note, int index, bool &past)
{
    past = false;
    if (index == 0)
        return &note.title;
    if (!note.isChecklist) {
        past = index > 1;
        return past ? nullptr : &note.body;
    }
    const auto item = std::size_t(index - 1) / 2;
    if (item >= note.checklistItems.size()) {
        past = true;
        return nullptr;
    }
    const auto &entry = note.checklistItems[item];
    if ((index - 1) % 2 == 0)
        return &entry.text;
    return entry.label ? &*entry.label : nullptr;
}

// Where `needle` first is in `hay` from `from` on, as QString::indexOf finds it case-sensitively
// (the same UTF-16 code units), or -1. Eight places are tried at once for the needle's first two
// code units; a search goes through each note's whole body, so this is most of a new query's time.
qsizetype findText(QStringView hay, QStringView needle, qsizetype from)
{
    const qsizetype n = hay.size(), m = needle.size();
    if (from < 0 || m == 0 || from > n - m)
        return m == 0 && from >= 0 && from <= n ? from : -1;
    if (m == 1)
        return hay.indexOf(needle.front(), from); // the library's own search of one code unit
    const char16_t *h = hay.utf16();
    const char16_t *w = needle.utf16();
    const char16_t first = w[0];
    const std::size_t restBytes = std::size_t(m - 1) * sizeof(char16_t);
    const qsizetype last = n - m; // the last place a match can start
    qsizetype i = from;
#if defined(__SSE2__)
    if (m >= 2) {
        const __m128i wantFirst = _mm_set1_epi16(short(first));
        const __m128i wantSecond = _mm_set1_epi16(short(w[1]));
        // Eight starts i..i+7 read h[i..i+8]: within the text while i + 8 <= last + 1.
        for (; i + 8 <= last + 1; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + 1));
            unsigned mask = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi16(a, wantFirst), _mm_cmpeq_epi16(b, wantSecond))));
            while (mask) {
                const int bit = __builtin_ctz(mask);
                const qsizetype at = i + bit / 2;
                if (std::memcmp(h + at + 1, w + 1, restBytes) == 0)
                    return at;
                mask &= ~(3u << bit);
            }
        }
    }
#endif
    for (; i <= last; ++i)
        if (h[i] == first && std::memcmp(h + i + 1, w + 1, restBytes) == 0)
            return i;
    return -1;
}

constexpr std::size_t kRecordsAhead = 16;
constexpr std::size_t kTextsAhead = 8;

inline void prefetch(const void *address)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// The record was asked for earlier: its text's characters at the place are asked for now.
void prefetchPlace(const NoteRecord &note, SearchPlace place)
{
    bool past = false;
    if (const QString *text = searchedText(note, place.text, past)) {
        // The line at the place and the two after it: a longer text is mostly found a little further on.
        const qsizetype at = std::min(place.at, text->size());
        const QChar *data = text->constData();
        prefetch(data + at);
        if (at + 32 < text->size())
            prefetch(data + at + 32);
        if (at + 64 < text->size())
            prefetch(data + at + 64);
    }
}

bool hasTag(const NoteRecord &note, const std::optional<QString> &tagFilter)
{
    return !tagFilter || note.tagIds.contains(*tagFilter);
}

} // namespace

std::optional<SearchPlace> findSearchText(const NoteRecord &note, const QString &text, SearchPlace from)
{
    for (int index = from.text;; ++index) {
        bool past = false;
        const QString *searched = searchedText(note, index, past);
        if (past)
            return std::nullopt;
        if (!searched)
            continue;
        const qsizetype start = index == from.text ? from.at : 0;
        // A query typed on from a match mostly still matches where that one did.
        if (start > 0 && QStringView(*searched).sliced(std::min(start, searched->size())).startsWith(text))
            return SearchPlace{index, start};
        const qsizetype at = findText(*searched, text, start);
        if (at >= 0)
            return SearchPlace{index, at};
    }
}

SearchResult searchNotes(const SharedNoteList &all, const QString &searchText, const std::optional<QString> &tagFilter,
                         const SearchResult *previous)
{
    SearchResult result;
    result.text = searchText;
    result.tagFilter = tagFilter;
    if (searchText.isEmpty()) {
        for (const auto &note : all)
            if (hasTag(*note, tagFilter))
                result.notes.push_back(note);
        result.places.assign(result.notes.size(), SearchPlace{});
        return result;
    }
    const qsizetype shift = previous && previous->tagFilter == tagFilter ? searchText.indexOf(previous->text) : -1;
    if (shift >= 0 && !previous->text.isEmpty()) {
        // Most notes are decided at the place they matched before, so the time goes into reaching
        // each record and its text in memory: both are asked for ahead of their turn.
        const std::size_t count = previous->notes.size();
        result.notes.reserve(count);
        result.places.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kRecordsAhead < count)
                prefetch(previous->notes[i + kRecordsAhead].get());
            if (i + kTextsAhead < count)
                prefetchPlace(*previous->notes[i + kTextsAhead], previous->places[i + kTextsAhead]);
            // The longer text starts at most `shift` before where the shorter one first is.
            SearchPlace from = previous->places[i];
            from.at = std::max<qsizetype>(0, from.at - shift);
            if (auto place = findSearchText(*previous->notes[i], searchText, from)) {
                result.notes.push_back(previous->notes[i]);
                result.places.push_back(*place);
            }
        }
        return result;
    }
    // Room for every note at once: growing the list would copy (and count) each shared note again.
    result.notes.reserve(all.size());
    result.places.reserve(all.size());
    for (const auto &note : all) {
        if (!hasTag(*note, tagFilter))
            continue;
        if (auto place = findSearchText(*note, searchText)) {
            result.notes.push_back(note);
            result.places.push_back(*place);
        }
    }
    return result;
}

} // namespace marlix
