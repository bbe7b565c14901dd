/*
 * Checks how arbitrary bytes become text that a terminal prints without acting on it, and how that
 * text is cut to a column width. One table of texts goes through both `shown_safely` and the
 * dump's `escape_for_terminal`, which have to agree in both forms, and a loop then puts all 256
 * byte values through `show_byte`. A second table and a test with a small code page cover
 * `escape_cut_to`, where an escape or a decoded character is kept whole or dropped. The tests
 * share no state and can run in any order.
 */
#include "record_dump.hpp"
#include "safe_text.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace t2w {
namespace {

struct shown_case {
    const char* label;
    // A std::string, not a C string, so that a text can hold a zero byte: "c0_controls_and_del"
    // gives its length, 6, because its first byte would otherwise end it.
    std::string text;
    std::string unambiguous;
    std::string as_typed;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside the struct. A case is
// then printed by its label.
void PrintTo(const shown_case& c, std::ostream* os)
{
    *os << c.label;
}

class shown_text : public ::testing::TestWithParam<shown_case> {};

TEST_P(shown_text, in_both_forms)
{
    const auto& c = GetParam();
    EXPECT_EQ(shown_safely(c.text, text_form::unambiguous), c.unambiguous);
    EXPECT_EQ(shown_safely(c.text, text_form::as_typed), c.as_typed);
    // The dump's escaping, without a code page, is the same one.
    const auto bytes = testing::to_bytes(c.text);
    EXPECT_EQ(dump::escape_for_terminal(bytes, text_form::unambiguous), c.unambiguous);
    EXPECT_EQ(dump::escape_for_terminal(bytes, text_form::as_typed), c.as_typed);
}

// Worked out by hand: printable ASCII stays, every other byte is \x and two
// lower-case hex digits, and only the unambiguous form doubles the
// backslash.
INSTANTIATE_TEST_SUITE_P(
    cases, shown_text,
    ::testing::Values(
        shown_case{"printable_ascii", " AZaz09~!", " AZaz09~!", " AZaz09~!"},
        shown_case{"esc_and_its_escape_text", "\x1b|\\x1b", "\\x1b|\\\\x1b", "\\x1b|\\x1b"},
        shown_case{"c0_controls_and_del", std::string{"\x00\x07\x0a\x0d\x1f\x7f", 6},
                   "\\x00\\x07\\x0a\\x0d\\x1f\\x7f", "\\x00\\x07\\x0a\\x0d\\x1f\\x7f"},
        shown_case{"c1_controls", "\x80\x9b\x9f", "\\x80\\x9b\\x9f", "\\x80\\x9b\\x9f"},
        shown_case{"eight_bit_letters", "\xa0\xe4\xff", "\\xa0\\xe4\\xff", "\\xa0\\xe4\\xff"},
        shown_case{"windows_path", "Z:\\tmp\\nonexist", "Z:\\\\tmp\\\\nonexist",
                   "Z:\\tmp\\nonexist"},
        shown_case{"option_word", "--\x1b[31m\x07\x9bred", "--\\x1b[31m\\x07\\x9bred",
                   "--\\x1b[31m\\x07\\x9bred"},
        shown_case{"empty", "", "", ""}),
    testing::by_label{});

// No byte a terminal could take as a control comes through either form.
TEST(shown_text, every_byte_is_shown_printable)
{
    // The counter is wider than a byte so that it can reach 256 and end the loop; a one-byte
    // counter would wrap from 255 to 0.
    for (unsigned b = 0; b < 256; ++b) {
        for (const auto form : {text_form::unambiguous, text_form::as_typed}) {
            const auto shown_as = show_byte(static_cast<byte>(b), form);
            const auto shown = shown_as.text();
            for (const char c : shown) {
                const auto u = static_cast<unsigned char>(c);
                EXPECT_TRUE(u >= 0x20 && u <= 0x7E) << b;
            }
            // Compares two truth values, so it catches both a needless escape and a missing one.
            // 'A' has length 1 in both forms, a backslash has 1 as typed but 2 when unambiguous,
            // and ESC has 4.
            EXPECT_EQ(shown.size() == 1,
                      (b >= 0x20 && b <= 0x7E) && (b != '\\' || form == text_form::as_typed))
                << b;
        }
    }
}

struct cut_case {
    const char* label;
    std::string text;
    // Counts the columns of the escaped output, the '>' mark included: "abcdef" cut to 5 keeps
    // four letters and the mark.
    std::size_t width;
    std::string shown;
};

void PrintTo(const cut_case& c, std::ostream* os)
{
    *os << c.label;
}

class cut_text : public ::testing::TestWithParam<cut_case> {};

TEST_P(cut_text, keeps_escapes)
{
    const auto& c = GetParam();
    EXPECT_EQ(dump::escape_cut_to(testing::to_bytes(c.text), c.width), c.shown);
}

// In "escape_one_over" the text needs 2 + 4 = 6 columns of 5; with one set aside for the mark, the
// escape no longer fits and goes as a whole, which leaves "ab>", shorter than the width. The
// literal in "escape_before_the_mark" is in two pieces because b and c are hex digits and would be
// read into the escape.
INSTANTIATE_TEST_SUITE_P(cases, cut_text,
                         ::testing::Values(cut_case{"fits", "abcde", 5, "abcde"},
                                           cut_case{"one_over", "abcdef", 5, "abcd>"},
                                           cut_case{"escape_fits_exactly", "a\x1b", 5, "a\\x1b"},
                                           cut_case{"escape_one_over", "ab\x1b", 5, "ab>"},
                                           cut_case{"escape_before_the_mark",
                                                    "a\x1b"
                                                    "bc",
                                                    6, "a\\x1b>"},
                                           cut_case{"doubled_backslash_not_split", "abc\\", 4,
                                                    "abc>"},
                                           cut_case{"empty", "", 3, ""}),
                         testing::by_label{});

// With a code page a character takes one column however many bytes its
// UTF-8 has.
TEST(cut_text, counts_a_decoded_character_as_one_column)
{
    const auto page = dump::make_code_page(
        [](byte b) { return b == 0x81 ? std::string{"\xc3\xbc"} : std::string{}; });
    EXPECT_EQ(dump::escape_cut_to(testing::to_bytes("\x81\x81\x81\x81"), 4, &page),
              "\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc");
    // The fifth character is one column too many, so three characters and the mark fill the 4
    // columns, although they take 7 bytes.
    EXPECT_EQ(dump::escape_cut_to(testing::to_bytes("\x81\x81\x81\x81\x81"), 4, &page),
              "\xc3\xbc\xc3\xbc\xc3\xbc>");
}

}  // namespace
}  // namespace t2w
