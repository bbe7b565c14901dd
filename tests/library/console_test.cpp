#include "console.hpp"
#include "test_streams.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace t2w {
namespace {

std::string printed(std::initializer_list<std::string_view> texts)
{
    testing::memory_writer out;
    text_console console{out};
    for (const auto text : texts) {
        console.print(text);
    }
    return {out.contents.begin(), out.contents.end()};
}

TEST(text_console, carriage_return_before_line_feed)
{
    EXPECT_EQ(printed({"Num Users = 2\r\n"}), "Num Users = 2\r\r\n");
    EXPECT_EQ(printed({"a\nb\r\n"}), "a\r\nb\r\r\n");
    EXPECT_EQ(printed({"\n\n", "x"}), "\r\n\r\nx");
    EXPECT_EQ(printed({"", "no line feed\r"}), "no line feed\r");
}

std::string printed_name(std::string_view name, name_display names)
{
    testing::memory_writer out;
    text_console console{out, false, names};
    const auto bytes = testing::to_bytes(name);
    console.print_with_name("Converting user = ", bytes, "\r\n");
    return {out.contents.begin(), out.contents.end()};
}

// Escaped, every byte outside printable ASCII becomes \xhh and the
// backslash \\; the message's own line end is still the console's.
TEST(text_console, escapes_names_only_when_asked)
{
    const std::string name = "a\x1b[1m\\\r\n\x7f\xff~ ";
    EXPECT_EQ(printed_name(name, name_display::escaped),
              "Converting user = a\\x1b[1m\\\\\\x0d\\x0a\\x7f\\xff~ \r\r\n");
    EXPECT_EQ(printed_name(name, name_display::as_is),
              "Converting user = a\x1b[1m\\\r\r\n\x7f\xff~ \r\r\n");
}

// A name in its 36-byte room of a record: its end (the first NUL, or the
// room's end) and any line feed before it fall in the first word, at a
// word's edge, in the last whole word or in the four bytes after it, and at
// the edges of the 16-byte pieces (at 16 and 32, and the last one from 20);
// bytes after the NUL, line feeds among them, are not printed.
TEST(text_console, name_room_ends_and_line_feeds)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {std::string_view{"\0\n\n\n", 4}, ""},
        {std::string_view{"Ann\0\n\x01\x0b", 7}, "Ann"},
        {std::string_view{"a\nb\0\n", 5}, "a\r\nb"},
        {std::string_view{"1234567\n\0\n", 10}, "1234567\r\n"},
        {std::string_view{"12345678\0\n", 10}, "12345678"},
        {std::string_view{"0123456789abcdefghijklmnopqrstuv\0\n", 34},
         "0123456789abcdefghijklmnopqrstuv"},
        {std::string_view{"0123456789abcdefghijklmnopqrstuvw\0\n\n", 36},
         "0123456789abcdefghijklmnopqrstuvw"},
        {std::string_view{"0123456789abcde\0\n", 17}, "0123456789abcde"},
        {std::string_view{"0123456789abcdef\0\n", 18}, "0123456789abcdef"},
        {std::string_view{"0123456789abcdefghi\0\n\n", 22}, "0123456789abcdefghi"},
        {std::string_view{"0123456789abcdefg\nijklmnopqrst\0", 31},
         "0123456789abcdefg\r\nijklmnopqrst"},
        {std::string_view{"0123456789abcdefghijklmnopqrs\n\0", 31},
         "0123456789abcdefghijklmnopqrs\r\n"},
        {"0123456789abcdefghijklmnopqrstuvwxyz", "0123456789abcdefghijklmnopqrstuvwxyz"},
        {"0123456789abcdefghijklmnopqrstuvwxy\n", "0123456789abcdefghijklmnopqrstuvwxy\r\n"},
        {"0123456789abcdefghijklmnopqrstu\nwxyz", "0123456789abcdefghijklmnopqrstu\r\nwxyz"},
    };
    for (const auto& [text, shown] : cases) {
        std::vector<byte> room(36, 'Z');
        std::copy(text.begin(), text.end(), room.begin());
        testing::memory_writer out;
        text_console console{out};
        console.print_with_name(name_line{"Converting user = ", "\r\n"}, room);
        EXPECT_EQ(std::string(out.contents.begin(), out.contents.end()),
                  "Converting user = " + std::string{shown} + "\r\r\n")
            << shown;
    }
}

// Prepared texts whose text-mode form (a carriage return more per line
// feed) fills the room kept for them exactly, or runs one or two bytes past
// it, as prepared texts or as texts given with each line.
TEST(text_console, prepared_texts_at_their_rooms_end)
{
    const std::string name = "Ann";
    const std::string x28(28, 'x');
    const std::string y31(31, 'y');
    const std::pair<std::string, std::string> cases[] = {
        {x28 + "\n\n", "\n"},        // 32 in text mode
        {x28 + "\n\n", y31 + "\n"},  // after: 33
        {x28 + "a\n\n", "\r\n"},     // before: 33
        {x28 + "ab\n\n", ""},        // before: 34, of 32 bytes as given
        {"", x28 + "abcd"},         {"", x28 + "abcde"},
    };
    const auto text_mode = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            out += c == '\n' ? std::string{"\r\n"} : std::string{c};
        }
        return out;
    };
    for (const auto& [before, after] : cases) {
        std::vector<byte> room(36, 0);
        std::copy(name.begin(), name.end(), room.begin());
        const auto wanted = text_mode(before) + name + text_mode(after);
        testing::memory_writer out;
        text_console console{out};
        console.print_with_name(name_line{before, after}, room);
        console.print_with_name(before, room, after);
        EXPECT_EQ(std::string(out.contents.begin(), out.contents.end()), wanted + wanted)
            << before.size() << " " << after.size();
    }
}

// A Windows console shows each byte as a character of its code page: the
// board's names go there with their bytes from 0x80 up (0x81 and 0x94 are
// u and o with umlauts in CP437) as they are; control bytes, DEL and the
// backslash are still escaped.
TEST(text_console, code_page_console_keeps_bytes_above_ascii)
{
    EXPECT_EQ(printed_name("J\x81rgen M\x94ller\x1b[2J\\\x7f\xff\r\n", name_display::code_page),
              "Converting user = J\x81rgen M\x94ller\\x1b[2J\\\\\\x7f\xff\\x0d\\x0a\r\r\n");
}

// Which display each kind of standard output gets, and which ones see each
// message at once.
TEST(text_console, display_follows_what_standard_output_is)
{
    EXPECT_EQ(name_display_for(output_kind::file_or_pipe), name_display::as_is);
    EXPECT_EQ(name_display_for(output_kind::terminal), name_display::escaped);
    EXPECT_EQ(name_display_for(output_kind::code_page_console), name_display::code_page);
    EXPECT_FALSE(flushes_each_print(output_kind::file_or_pipe));
    EXPECT_TRUE(flushes_each_print(output_kind::terminal));
    EXPECT_TRUE(flushes_each_print(output_kind::code_page_console));
}

// A writer that decodes UTF-8 chunk by chunk keeps a sequence cut off at the
// end of a chunk (and only that) for the next one.
TEST(text_console, holds_back_only_a_cut_utf8_sequence)
{
    const std::pair<std::string_view, std::size_t> cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xc3", 1},      // the lead byte of u with umlaut
        {"a\xc3\xbc", 3},  // and its continuation
        {"\xe2\x82", 0},   // two of the euro sign's three
        {"x\xe2\x82\xac", 4},
        {"\xf0\x9f\x98", 0},  // three of an emoji's four
        {"\xf0\x9f\x98\x80", 4},
        {"\x80\x80\x80\x80", 4},  // no lead byte: nothing to wait for
        {"a\xff", 2},             // no UTF-8 at all
    };
    for (const auto& [text, whole] : cases) {
        EXPECT_EQ(whole_utf8_prefix(testing::to_bytes(text)), whole)
            << testing::to_bytes(text).size();
    }
}

}  // namespace
}  // namespace t2w
