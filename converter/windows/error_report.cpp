/*
 * Sorts a failure into a cause by its exit code and message text, and writes text to standard
 * error through console or byte calls. Neither function reports trouble of its own: an unmatched
 * failure gives `none`, and a failed write is dropped.
 */
#include "host/failure_cause.hpp"
#include "host/standard_streams.hpp"

#include "windows/descriptors.hpp"
#include "windows/signal_cleanup.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

#include <windows.h>

namespace t2w::host {

failure_cause cause_of(const failure& f)
{
    if (f.code() == exit_code::busy) {
        return failure_cause::in_use;
    }
    constexpr std::array<std::pair<unsigned long, failure_cause>, 5> causes{{
        {ERROR_DISK_FULL, failure_cause::no_space},
        {ERROR_HANDLE_DISK_FULL, failure_cause::no_space},
        {ERROR_FILE_TOO_LARGE, failure_cause::file_size_limit},
        {ERROR_WRITE_PROTECT, failure_cause::read_only_media},
        {ERROR_ACCESS_DENIED, failure_cause::access_denied},
    }};
    for (const auto& [error, cause] : causes) {
        // The reason is text, so each code's message is looked up again and sought anywhere in it;
        // words such as "the temporary file could not be removed: " may stand before it.
        if (f.reason().find(error_text(error)) != std::string::npos) {
            return cause;
        }
    }
    return failure_cause::none;
}

void write_to_standard_error(std::string_view text)
{
    const output_turn turn;
    void* const handle = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, which sends those to the byte loop below.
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
        // A write that takes nothing ends the loop, which would otherwise never finish.
        if (::WriteFile(handle, text.data(), chunk, &written, nullptr) == 0 || written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

}  // namespace t2w::host
