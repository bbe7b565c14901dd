/*
 * Changes and reads the working directory, and reads where a dangling symbolic link leads; both
 * readers return an empty string when they have no answer.
 */
#include "host/working_directory.hpp"

#include "failure.hpp"
#include "host/common/descriptors.hpp"
#include "host/common/host_failures.hpp"

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace t2w::host {

void change_directory(const std::string& directory)
{
    if (::chdir(directory.c_str()) != 0) {
        throw cannot_change_to(directory, error_text(errno), errno);
    }
}

std::string current_directory()
{
    std::vector<char> path(4096);
    while (::getcwd(path.data(), path.size()) == nullptr) {
        // The buffer doubles from 4096 bytes; at 1 MiB it still grows once, and a failure at 2 MiB
        // gives up.
        if (errno != ERANGE || path.size() > std::size_t{1} << 20U) {
            return {};
        }
        path.resize(path.size() * 2);
    }
    return path.data();
}

std::string dangling_link_target(const std::string& name)
{
    struct stat status {};
    // ENOENT also means no such name at all; `readlink` then fails and the result is empty.
    if (::stat(name.c_str(), &status) == 0 || errno != ENOENT) {
        return {};
    }
    std::vector<char> target(4096);
    const auto length = ::readlink(name.c_str(), target.data(), target.size());
    // `readlink` cuts a long target silently, so a full buffer is refused: 4095 bytes is the
    // longest accepted.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return {};
    }
    return {target.data(), static_cast<std::size_t>(length)};
}

}  // namespace t2w::host
