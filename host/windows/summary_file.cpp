/*
 * Creates the summary's file, and gives standard error's handle instead when the object holds no
 * file.
 */
#include "host/summary_file.hpp"

#include "failure.hpp"
#include "host/windows/descriptors.hpp"

#include <windows.h>

namespace t2w::host {

unique_file summary_file::create(const std::string& path)
{
    // CREATE_ALWAYS empties a file already there; other programs may read it while it is open.
    unique_file handle{::CreateFileW(wide_name(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                     nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!handle) {
        throw system_failure(exit_code::cannot_create, path);
    }
    return handle;
}

native_file summary_file::native() const
{
    return file_ ? file_.get() : ::GetStdHandle(STD_ERROR_HANDLE);
}

}  // namespace t2w::host
