/*
 * Changes the current directory of the whole process, so relative names used afterwards, on any
 * thread, resolve there.
 */
#include "host/working_directory.hpp"

#include "failure.hpp"
#include "windows/descriptors.hpp"

#include <windows.h>

namespace t2w::host {

void change_directory(const std::string& directory)
{
    // Zero means failure, and the process then stays in its old directory.
    if (::SetCurrentDirectoryW(wide_name(directory).c_str()) == 0) {
        throw failure{exit_code::no_input, directory,
                      "cannot change to this directory: " + last_error_text()};
    }
}

}  // namespace t2w::host
