/*
 * Reads and writes whole files byte for byte. readText throws runtime_error naming the path if it
 * cannot open the file. writeText creates missing parent folders and truncates the file.
 */
#include "store_test_support.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace marlix::test {

std::string readText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace marlix::test
