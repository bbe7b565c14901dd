#include "console.hpp"

#include "safe_text.hpp"

#include <algorithm>
#include <array>

namespace t2w {
namespace {

std::span<const byte> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const byte*>(text.data()), text.size()};
}

}  // namespace

void text_console::put(std::span<const byte> text)
{
    static constexpr std::array<byte, 2> cr_lf{'\r', '\n'};
    while (!text.empty()) {
        const auto plain =
            static_cast<std::size_t>(std::ranges::find(text, byte{'\n'}) - text.begin());
        out_.write(text.first(plain));
        if (plain == text.size()) {
            break;
        }
        out_.write(cr_lf);
        text = text.subspan(plain + 1);
    }
}

void text_console::end_of_message()
{
    if (flush_each_print_) {
        out_.flush();
    }
}

void text_console::print(std::span<const byte> text)
{
    put(text);
    end_of_message();
}

void text_console::print(std::string_view text)
{
    print(bytes_of(text));
}

void text_console::print_with_name(std::string_view before, std::span<const byte> name,
                                   std::string_view after)
{
    put(bytes_of(before));
    if (names_ == name_display::escaped) {
        // An escaped name holds no line feed, so nothing needs translating.
        for (const byte c : name) {
            out_.write(bytes_of(show_byte(c).text()));
        }
    } else {
        put(name);
    }
    put(bytes_of(after));
    end_of_message();
}

}  // namespace t2w
