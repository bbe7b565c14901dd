#include "program_common.hpp"

#include "descriptors.hpp"
#include "error_report.hpp"
#include "safe_text.hpp"
#include "version.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>

namespace t2w {
namespace {

// Gathers the pieces of one line on the stack, so that it goes out in one
// write unless it is very long, and so that it can be written when memory
// has run out.
void write_line(std::initializer_list<std::string_view> pieces)
{
    std::array<char, 4096> line{};
    std::size_t used = 0;
    for (auto piece : pieces) {
        while (!piece.empty()) {
            if (used == line.size()) {
                host::write_to_standard_error({line.data(), used});
                used = 0;
            }
            const auto take = std::min(piece.size(), line.size() - used);
            std::copy_n(piece.data(), take, line.data() + used);
            used += take;
            piece.remove_prefix(take);
        }
    }
    host::write_to_standard_error({line.data(), used});
}

}  // namespace

int print_plain(std::string_view program, std::string_view text)
{
    try {
        auto out = host::standard_output();
        out.write({reinterpret_cast<const byte*>(text.data()), text.size()});
        out.flush();
    } catch (...) {
        return report_current_exception(program);
    }
    return static_cast<int>(exit_code::success);
}

int print_version(std::string_view program)
{
    try {
        return print_plain(program, version_text(program));
    } catch (...) {
        return report_current_exception(program);
    }
}

int report(std::string_view program, const failure& f)
{
    write_line({program, ": ", shown_as_typed(f.object()), ": ", f.reason(), "\n"});
    return static_cast<int>(f.code());
}

void say(std::string_view program, std::string_view text)
{
    write_line({program, ": ", text, "\n"});
}

int report_current_exception(std::string_view program) noexcept
{
    const auto internal = static_cast<int>(exit_code::internal_error);
    try {
        try {
            throw;
        } catch (const failure& f) {
            return report(program, f);
        }
    } catch (const std::bad_alloc&) {
        say(program, "out of memory");
    } catch (const std::exception& e) {
        say(program, e.what());
    } catch (...) {
        say(program, "an unexpected error");
    }
    return internal;
}

}  // namespace t2w
