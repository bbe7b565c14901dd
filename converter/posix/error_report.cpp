#include "error_report.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <unistd.h>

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
    while (!text.empty()) {
        const auto written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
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
