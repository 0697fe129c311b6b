// Child process of the torn-write test: rewrites one item file in a loop, alternating two large
// contents, until it is killed.

#include "core/file_io.h"
#include "core/item_store.h"

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    std::filesystem::path path = argv[1];
    auto size = std::size_t(std::strtoul(argv[2], nullptr, 10));
    marlix::ItemEntry a{marlix::makeBlob(std::string(size, 'A')), 1, false};
    marlix::ItemEntry b{marlix::makeBlob(std::string(size, 'B')), 2, true};
    const std::string texts[2] = {marlix::itemEntryToJson(a), marlix::itemEntryToJson(b)};
    for (unsigned long round = 0;; ++round)
        marlix::writeFileAtomically(path, texts[round % 2]);
}
