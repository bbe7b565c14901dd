/*
 * Enters the directory a run works in and tells its full path, converting names to and from wide
 * strings.
 */
#include "host/working_directory.hpp"

#include "failure.hpp"
#include "host/common/host_failures.hpp"
#include "host/windows/descriptors.hpp"

#include <string>

#include <windows.h>

namespace t2w::host {

void change_directory(const std::string& directory)
{
    if (::SetCurrentDirectoryW(wide_name(directory).c_str()) == 0) {
        const DWORD last = ::GetLastError();
        throw cannot_change_to(directory, error_text(last), static_cast<int>(last));
    }
}

std::string current_directory()
{
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) {
        return {};
    }
    std::wstring path(size, L'\0');
    // The first call's size counts the closing null, this length does not: 8 and 7 for C:\work. A
    // length not below the size means the path grew between the calls.
    const DWORD length = ::GetCurrentDirectoryW(size, path.data());
    if (length == 0 || length >= size) {
        return {};
    }
    path.resize(length);
    return narrow_name(path);
}

std::string dangling_link_target(const std::string& /*name*/)
{
    return {};
}

}  // namespace t2w::host
