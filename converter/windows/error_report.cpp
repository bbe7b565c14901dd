#include "error_report.hpp"

#include "descriptors.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <string>

#include <windows.h>

namespace t2w::host {
namespace {

// Gathers the pieces of one line on the stack, so that it goes out in one
// write unless it is very long.
void write_line(std::initializer_list<std::string_view> pieces)
{
    std::array<char, 4096> line{};
    std::size_t used = 0;
    for (auto piece : pieces) {
        while (!piece.empty()) {
            if (used == line.size()) {
                write_to_standard_error({line.data(), used});
                used = 0;
            }
            const auto take = std::min(piece.size(), line.size() - used);
            std::copy_n(piece.data(), take, line.data() + used);
            used += take;
            piece.remove_prefix(take);
        }
    }
    write_to_standard_error({line.data(), used});
}

}  // namespace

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

void report_failure(std::string_view program, const failure& f)
{
    write_line({program, ": ", f.object(), ": ", f.reason(), "\n"});
}

void report_text(std::string_view program, std::string_view text)
{
    write_line({program, ": ", text, "\n"});
}

}  // namespace t2w::host
