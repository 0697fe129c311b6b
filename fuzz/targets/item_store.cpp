// Item store loading: a folder of fuzzed item files, ".new" leftovers, sub-folders, links and a
// fuzzed "_state.json" loads without a crash and drops only what it must: every regular file named
// by a safe id whose text is an item object is loaded with exactly its values, nothing else is,
// and a dropped item resets the sync cursor. Each item text also goes through itemEntryFromJson,
// whose written-form fast path must agree with a plain reading through the JSON module.

#include "fuzz_support.h"

#include "core/item_ids.h"
#include "core/item_store.h"
#include "core/json.h"
#include "support/run_task.h"

#include <QDir>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>

using namespace marlix;
using namespace marlix::fuzz;
namespace fs = std::filesystem;

namespace {

// The file form read as any JSON: {"blob": text|null, "rev": integer|null, "dirty": bool|null},
// every key optional, other keys ignored.
std::optional<ItemEntry> readPlainly(std::string_view text)
{
    const auto parsed = tryParseJson(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    ItemEntry entry;
    if (auto it = parsed->find("blob"); it != parsed->end() && !it->is_null()) {
        if (!it->is_string())
            return std::nullopt;
        entry.blob = makeBlob(it->get<std::string>());
    }
    if (auto it = parsed->find("rev"); it != parsed->end() && !it->is_null()) {
        const auto rev = jsonInteger(*it);
        if (!rev)
            return std::nullopt;
        entry.rev = *rev;
    }
    if (auto it = parsed->find("dirty"); it != parsed->end() && !it->is_null()) {
        if (!it->is_boolean())
            return std::nullopt;
        entry.dirty = it->get<bool>();
    }
    return entry;
}

bool sameEntry(const ItemEntry &a, const ItemEntry &b)
{
    if (a.rev != b.rev || a.dirty != b.dirty || a.isTombstone() != b.isTombstone())
        return false;
    return a.isTombstone() || *a.blob == *b.blob;
}

const fs::path &workFolder()
{
    static QTemporaryDir dir;
    static const fs::path folder = fs::path(dir.path().toStdString()) / "user";
    return folder;
}

// A file name the fuzzer controls, made into one name of this folder.
std::string fileNameOf(std::string name)
{
    for (char &c : name) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        name = "x";
    return name.substr(0, 200);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const fs::path &folder = workFolder();
    fs::remove_all(folder);
    fs::create_directories(folder);

    std::map<std::string, std::string> files; // regular files as last written
    std::set<std::string> others;              // names taken by folders and links
    std::optional<std::string> state;
    for (int i = 0; i < 24 && input.remaining_bytes() > 0; ++i) {
        const int kind = input.ConsumeIntegralInRange(0, 5);
        std::string name = input.ConsumeRandomLengthString(48);
        const std::string text = input.ConsumeRandomLengthString(2048);
        switch (kind) {
        case 0: name = "_state.json"; break;
        case 1: name = fileNameOf(name) + ".json"; break;
        case 2: name = fileNameOf(name) + ".json.new"; break;
        default: name = fileNameOf(name); break;
        }
        if (others.count(name))
            continue;
        if (kind == 4 && !files.count(name)) {
            if (!name.ends_with(".json"))
                name += ".json";
            if (files.count(name) || others.count(name))
                continue;
            fs::create_directory(folder / name);
            others.insert(name);
            continue;
        }
        if (kind == 5 && !files.count(name) && !files.empty()) {
            if (!name.ends_with(".json"))
                name += ".json";
            if (files.count(name) || others.count(name))
                continue;
            fs::create_symlink(folder / files.begin()->first, folder / name);
            others.insert(name);
            continue;
        }
        std::ofstream(folder / name, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
        files[name] = text;
        if (name == "_state.json")
            state = text;
    }

    // What must be loaded.
    std::map<std::string, ItemEntry> expected;
    bool skipped = false;
    for (const auto &[name, text] : files) {
        if (!name.ends_with(".json") || name == "_state.json")
            continue;
        const std::string id = name.substr(0, name.size() - 5);
        const auto read = itemEntryFromJson(text);
        const auto plain = readPlainly(text);
        check(read.has_value() == plain.has_value() && (!read || sameEntry(*read, *plain)),
              "itemEntryFromJson differs from a plain reading", text);
        if (!isSafeItemId(id))
            continue;
        if (!read) {
            skipped = true;
            continue;
        }
        expected.emplace(id, *read);
    }

    auto store = std::make_shared<ItemStore>(folder);
    test::runTask(store->loadItemStore());
    check(store->isLoaded(), "the store did not load");
    const auto entries = store->entries();
    check(entries.size() == expected.size(), "the store loaded another number of items",
          std::to_string(entries.size()) + " instead of " + std::to_string(expected.size()));
    for (const auto &[id, entry] : entries) {
        const auto it = expected.find(id);
        check(it != expected.end(), "an item was loaded that must not be", id);
        check(sameEntry(entry, it->second), "an item was loaded with other values", id);
    }
    if (skipped)
        check(store->since() == 0, "a dropped item left the sync cursor in place");
    else if (state) {
        const auto parsed = tryParseJson(*state);
        std::int64_t since = 0;
        if (parsed && parsed->is_object()) {
            if (auto it = parsed->find("since"); it != parsed->end() && !it->is_null())
                since = jsonInteger(*it).value_or(0);
        }
        check(store->since() == since, "the sync cursor was read wrongly", *state);
    }
    return 0;
}
