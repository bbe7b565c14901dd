// The parts of the test runner that are the same on every host: where the
// programs are and what starts them, and whole-file reads, writes and listings.
#include "program_runner.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace t2w::testing {

std::string converter_path()
{
    return T2W_CONVERTER_PATH;
}

std::string users_dump_path()
{
    return T2W_USERS_DUMP_PATH;
}

std::vector<std::string> launcher()
{
    return {T2W_PROGRAM_LAUNCHER};
}

std::string emulated_skip(const std::string& why)
{
    const auto start = launcher();
    return start.empty() ? std::string{} : "under " + start.front() + ": " + why;
}

std::vector<unsigned char> read_file(const fs::path& path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

void write_file(const fs::path& path, const std::vector<unsigned char>& contents)
{
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write(reinterpret_cast<const char*>(contents.data()),
              static_cast<std::streamsize>(contents.size()));
    if (!out.flush()) {
        throw std::runtime_error{"cannot write " + path.string()};
    }
}

std::vector<std::string> listing(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator{directory}) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace t2w::testing
