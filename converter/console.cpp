#include "console.hpp"

#include <algorithm>
#include <array>

namespace t2w {

void text_console::print(std::span<const byte> text)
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
    if (flush_each_print_) {
        out_.flush();
    }
}

void text_console::print(std::string_view text)
{
    print(std::span<const byte>{reinterpret_cast<const byte*>(text.data()), text.size()});
}

}  // namespace t2w
