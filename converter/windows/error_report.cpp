#include "host/standard_streams.hpp"

#include "windows/descriptors.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include <windows.h>

namespace t2w::host {

void write_to_standard_error(std::string_view text)
{
    void* const handle = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode) != 0) {
        // A report is a line or the usage text, far below a DWORD's reach.
        const auto wide = wide_name(std::string{text});
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(
            std::min<std::size_t>(text.size(), std::numeric_limits<DWORD>::max()));
        if (::WriteFile(handle, text.data(), chunk, &written, nullptr) == 0 || written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

}  // namespace t2w::host
