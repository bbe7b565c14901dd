/*
 * Prints through a text_console into memory and compares the exact bytes that come out. Each
 * helper builds a fresh console, so no state passes from one expectation to the next. The bytes
 * are collected while the console still exists, so they must have reached the writer by the time a
 * print returns.
 */
#include "console.hpp"
#include "memory_streams.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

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

TEST(text_console, puts_a_carriage_return_before_every_line_feed)
{
    // Only the line feed counts: a carriage return already before it stays, and "\r\n" becomes
    // "\r\r\n".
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
    // The name's own line feed becomes the text \x0a and so gains no carriage return; shown as it
    // is, below, it does gain one.
    EXPECT_EQ(printed_name(name, name_display::escaped),
              "Converting user = a\\x1b[1m\\\\\\x0d\\x0a\\x7f\\xff~ \r\r\n");
    EXPECT_EQ(printed_name(name, name_display::as_is),
              "Converting user = a\x1b[1m\\\r\r\n\x7f\xff~ \r\r\n");
}

}  // namespace
}  // namespace t2w
