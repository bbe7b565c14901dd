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
    EXPECT_EQ(printed({"Num Users = 2\r\n"}), "Num Users = 2\r\r\n");
    EXPECT_EQ(printed({"a\nb\r\n"}), "a\r\nb\r\r\n");
    EXPECT_EQ(printed({"\n\n", "x"}), "\r\n\r\nx");
    EXPECT_EQ(printed({"", "no line feed\r"}), "no line feed\r");
}

}  // namespace
}  // namespace t2w
