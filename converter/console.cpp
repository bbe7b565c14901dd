#include "console.hpp"

#include "byte_lanes.hpp"
#include "safe_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

namespace t2w {
namespace {

// Copies `text` into `out` in text mode and returns the end of what it
// wrote; `out` must have room for the text in text mode.
byte* put_text_mode(std::span<const byte> text, byte* out)
{
    for (;;) {
        const auto* line_feed =
            static_cast<const byte*>(std::memchr(text.data(), '\n', text.size()));
        const auto plain =
            line_feed == nullptr ? text.size() : static_cast<std::size_t>(line_feed - text.data());
        std::memcpy(out, text.data(), plain);
        out += plain;
        if (line_feed == nullptr) {
            return out;
        }
        *out++ = '\r';
        *out++ = '\n';
        text = text.subspan(plain + 1);
    }
}

// The size of `text` in text mode: a carriage return more per line feed.
std::size_t text_mode_size(std::string_view text)
{
    return text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// `text_length`, with the C library's search.
std::size_t text_length_fast(std::span<const byte> room)
{
    const auto* nul = static_cast<const byte*>(std::memchr(room.data(), 0, room.size()));
    return nul == nullptr ? room.size() : static_cast<std::size_t>(nul - room.data());
}

// Copies the NUL-terminated text in `room` (all of it when the room holds
// no NUL) to `out`, which has room for all of `room`, and returns its
// length; nothing when the text holds a line feed, which text mode must
// translate.  Bytes past the text may be copied too: they are never
// committed.
[[gnu::always_inline]] inline std::optional<std::size_t>
copy_text_without_line_feed(std::span<const byte> room, byte* out)
{
#ifdef T2W_BYTE_LANES
    // A room of 32 to 48 bytes (a user name's is 36) is three pieces of 16,
    // the last one ending on the room's end, looked through at once: one
    // bit per byte that is a NUL or a line feed, and one just past the
    // room, so the lowest bit set is where the text ends, unless it marks
    // a line feed.
    constexpr std::size_t piece = byte_lanes::lane_count;
    if (room.size() >= 2 * piece && room.size() <= 3 * piece) {
        const auto last = room.size() - piece;
        const auto first_lanes = byte_lanes::load(room.data());
        const auto second_lanes = byte_lanes::load(room.data() + piece);
        const auto last_lanes = byte_lanes::load(room.data() + last);
        const auto marks = byte_lanes::ends_or_line_feeds(first_lanes) |
                           byte_lanes::ends_or_line_feeds(second_lanes) << piece |
                           byte_lanes::ends_or_line_feeds(last_lanes) << last;
        const auto length =
            static_cast<std::size_t>(std::countr_zero(marks | std::uint64_t{1} << room.size()));
        if (length < room.size() && room[length] == '\n') {
            return std::nullopt;
        }
        byte_lanes::store(out, first_lanes);
        byte_lanes::store(out + piece, second_lanes);
        byte_lanes::store(out + last, last_lanes);
        return length;
    }
#endif
    constexpr std::uint64_t line_feeds = 0x0A0A0A0A0A0A0A0AU;
    constexpr std::size_t word = sizeof(std::uint64_t);
    std::size_t at = 0;
    for (; at + word <= room.size(); at += word) {
        const auto bytes = load_le64(room.subspan(at).first<word>());
        std::memcpy(out + at, room.data() + at, word);
        // The lowest mark of each search is exact: a line feed counts only
        // when it comes before the first NUL.
        const auto end = bytes_before_zero(bytes);
        if (bytes_before_zero(bytes ^ line_feeds) < end) {
            return std::nullopt;
        }
        if (end < word) {
            return at + end;
        }
    }
    for (; at < room.size(); ++at) {
        if (room[at] == 0) {
            return at;
        }
        if (room[at] == '\n') {
            return std::nullopt;
        }
        out[at] = room[at];
    }
    return at;
}

// `copy_text_without_line_feed`, made for a user name's 36-byte room, the
// one printed for every user, with its size known: its shifts and bounds
// are constants.
std::optional<std::size_t> copy_name_without_line_feed(std::span<const byte> room, byte* out)
{
    constexpr std::size_t user_name_room = 36;
    if (room.size() == user_name_room) {
        return copy_text_without_line_feed(room.first<user_name_room>(), out);
    }
    return copy_text_without_line_feed(room, out);
}

std::span<const byte> bytes_of_text(std::string_view text)
{
    return {reinterpret_cast<const byte*>(text.data()), text.size()};
}

}  // namespace

std::size_t whole_utf8_prefix(std::span<const byte> text)
{
    // The last lead byte among the final three: the sequence it starts is
    // cut off when fewer bytes follow it than its lead byte announces.
    const std::size_t look = std::min<std::size_t>(text.size(), 3);
    for (std::size_t back = 1; back <= look; ++back) {
        const byte c = text[text.size() - back];
        if ((c & 0xC0U) == 0x80U) {
            continue;  // a continuation byte
        }
        std::size_t length = 1;
        if ((c & 0xE0U) == 0xC0U) {
            length = 2;
        } else if ((c & 0xF0U) == 0xE0U) {
            length = 3;
        } else if ((c & 0xF8U) == 0xF0U) {
            length = 4;
        }
        return back < length ? text.size() - back : text.size();
    }
    return text.size();
}

std::span<byte> byte_writer::reserve(std::size_t size)
{
    room_.resize(size);
    return room_;
}

void byte_writer::commit_reserved(std::size_t size)
{
    write(std::span<const byte>{room_}.first(size));
}

void text_console::put(std::span<const byte> text)
{
    static constexpr std::array<byte, 2> cr_lf{'\r', '\n'};
    while (!text.empty()) {
        const auto plain = static_cast<std::size_t>(
            std::find(text.begin(), text.end(), byte{'\n'}) - text.begin());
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
    print(bytes_of_text(text));
}

name_line::name_line(std::string_view before, std::string_view after)
    : before_{before}, after_{after}
{
    before_size_ = text_mode_size(before);
    after_size_ = text_mode_size(after);
    fits_ = before_size_ <= text_room && after_size_ <= text_room;
    if (fits_) {
        put_text_mode(bytes_of_text(before), before_text_mode_.data());
        put_text_mode(bytes_of_text(after), after_text_mode_.data());
    }
}

void text_console::print_with_name(std::string_view before, std::span<const byte> room,
                                   std::string_view after)
{
    print_with_name(name_line{before, after}, room);
}

void text_console::print_with_name(const name_line& line, std::span<const byte> room)
{
    // A name without a line feed is copied as it is, between the prepared
    // texts, in 16-byte pieces (eight bytes at a time on hosts without
    // 16-byte vectors) as its end and any line feed are looked for: a line is
    // a few fixed-size copies.  Every other line takes the longer way, out of
    // line, so that this one saves no more registers than it uses.
    const auto most = 2 * name_line::text_room + room.size();
    if (names_ == name_display::as_is && line.fits_ && most <= byte_writer::max_reserve) {
        auto* out = out_.reserve(most).data();
        std::memcpy(out, line.before_text_mode_.data(), name_line::text_room);
        out += line.before_size_;
        if (const auto length = copy_name_without_line_feed(room, out)) {
            std::memcpy(out + *length, line.after_text_mode_.data(), name_line::text_room);
            out_.commit_reserved(line.before_size_ + *length + line.after_size_);
            end_of_message();
            return;
        }
    }
    print_with_name_in_pieces(line, room);
}

void text_console::print_with_name_in_pieces(const name_line& line, std::span<const byte> room)
{
    const auto name = room.first(text_length_fast(room));
    put(bytes_of_text(line.before_));
    if (names_ == name_display::as_is) {
        put(name);
    } else {
        // A console that shows its code page takes the bytes from 0x80 up
        // as the characters they are there.
        const bool high_as_is = names_ == name_display::code_page;
        // A shown name holds no line feed, so nothing needs translating.
        for (const byte c : name) {
            if (high_as_is && c >= 0x80) {
                out_.write({&c, 1});
            } else {
                const auto shown = show_byte(c, text_form::unambiguous);
                out_.write(bytes_of_text(shown.text()));
            }
        }
    }
    put(bytes_of_text(line.after_));
    end_of_message();
}

}  // namespace t2w
