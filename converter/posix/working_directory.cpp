/*
 * Moves the whole process to another directory, which changes where later relative paths lead, or
 * throws with exit_code::no_input.
 */
#include "host/working_directory.hpp"

#include "failure.hpp"
#include "posix/descriptors.hpp"

#include <cerrno>

#include <unistd.h>

namespace t2w::host {

void change_directory(const std::string& directory)
{
    if (::chdir(directory.c_str()) != 0) {
        throw failure{exit_code::no_input, directory,
                      "cannot change to this directory: " + error_text(errno)};
    }
}

}  // namespace t2w::host
