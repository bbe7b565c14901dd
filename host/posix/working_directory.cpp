/*
 * Changes and reads the process's working directory; a failed change throws, while a failed read
 * gives an empty string.
 */
#include "host/working_directory.hpp"

#include "failure.hpp"
#include "host/posix/descriptors.hpp"

#include <cerrno>
#include <vector>

#include <unistd.h>

namespace t2w::host {

void change_directory(const std::string& directory)
{
    if (::chdir(directory.c_str()) != 0) {
        throw failure{exit_code::no_input, directory,
                      "cannot change to this directory: " + error_text(errno), errno};
    }
}

std::string current_directory()
{
    std::vector<char> path(4096);
    while (::getcwd(path.data(), path.size()) == nullptr) {
        // The size is tested before it doubles, so a 1 MiB buffer still grows and 2 MiB is the
        // last tried.
        if (errno != ERANGE || path.size() > std::size_t{1} << 20U) {
            return {};
        }
        path.resize(path.size() * 2);
    }
    return path.data();
}

}  // namespace t2w::host
