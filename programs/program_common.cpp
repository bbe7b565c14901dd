#include "program_common.hpp"

#include "host/failure_cause.hpp"
#include "host/standard_streams.hpp"
#include "version.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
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

// Enough for the exception and a failure's texts; small enough to come from
// the heap itself rather than a mapping of its own, so that once freed it
// serves small allocations at once.
constexpr std::size_t memory_aside_size = std::size_t{32} * 1024;
void* memory_aside = nullptr;

void give_memory_back()
{
    std::free(memory_aside);
    memory_aside = nullptr;
    // The allocation that failed is retried once with this memory back;
    // should it fail again, it throws std::bad_alloc, which can now be
    // thrown and reported.
    std::set_new_handler(nullptr);
}

}  // namespace

void say(std::string_view program, std::string_view text, users_fate fate)
{
    const auto words = fate_words(fate);
    write_line({program, ": ", text, words.empty() ? "" : "; ", words, "\n"});
}

bool set_memory_aside() noexcept
{
    // malloc rather than operator new, even the nothrow one: that one
    // throws and catches inside, which is just what cannot be done here.
    memory_aside = std::malloc(memory_aside_size);
    if (memory_aside == nullptr) {
        return false;
    }
    // Touched, so that it is memory the system has really given.
    std::memset(memory_aside, 0, memory_aside_size);
    std::set_new_handler(give_memory_back);
    return true;
}

int print_plain(std::string_view program, std::string_view text, users_fate fate)
{
    try {
        auto out = host::standard_output();
        out.write({reinterpret_cast<const byte*>(text.data()), text.size()});
        out.flush();
    } catch (...) {
        return report_current_exception(program, fate);
    }
    return static_cast<int>(exit_code::success);
}

int print_version(std::string_view program, users_fate fate)
{
    try {
        return print_plain(program, version_text(program), fate);
    } catch (...) {
        return report_current_exception(program, fate);
    }
}

int report(std::string_view program, const failure& f, users_fate fate)
{
    auto cause = host::cause_of(f);
    // A program that only reads, and a source or folder that cannot be
    // opened, need the right to read; the read-only attribute is no concern.
    const bool only_read = fate == users_fate::not_written || f.code() == exit_code::no_input;
    if (only_read &&
        (cause == failure_cause::access_denied || cause == failure_cause::no_permission)) {
        cause = failure_cause::no_read_permission;
    }
    write_line({failure_line(program, f, cause, fate), "\n"});
    return static_cast<int>(f.code());
}

void say(std::string_view program, std::string_view text)
{
    write_line({program, ": ", text, "\n"});
}

int report_current_exception(std::string_view program, users_fate fate) noexcept
{
    const auto internal = static_cast<int>(exit_code::internal_error);
    try {
        try {
            throw;
        } catch (const failure& f) {
            return report(program, f, fate);
        }
    } catch (const std::bad_alloc&) {
        say(program, "out of memory", fate);
    } catch (const std::exception& e) {
        say(program, e.what(), fate);
    } catch (...) {
        say(program, "an unexpected error", fate);
    }
    return internal;
}

}  // namespace t2w
