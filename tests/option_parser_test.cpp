// The command-line reader both programs share, in process: each word as
// read against a small table, written out as "position kind spelled=value".
#include "host/command_line.hpp"
#include "option_parser.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using t2w::options::found;
using t2w::options::short_words;
using t2w::options::value_kind;

// Has an option of each value kind, so the cases can try a value given, missing or not wanted.
// --force has 0 in place of a letter and is written in its long form only.
constexpr std::array<t2w::options::option, 5> table{{
    {1, 'h', "help", value_kind::none},
    {2, 'b', "backup", value_kind::optional},
    {3, 'S', "suffix", value_kind::required},
    {4, 'v', "verbose", value_kind::none},
    {5, 0, "force", value_kind::none},
}};

// Turns one thing found into a line that the cases can compare: -S with the value .old as the
// first word becomes "1 option -S=.old".
std::string shown(const found& f)
{
    // Indexed by the number of `found::kind`, so the names must stay in the order of that
    // enumeration, and a new kind needs a name here too.
    static constexpr std::array<const char*, 6> kinds{
        "option", "operand", "unknown", "value_not_taken", "value_missing", "host_help"};
    std::string text = std::to_string(f.position) + " " + kinds[static_cast<std::size_t>(f.what)];
    // An operand is shown by its word, in quotes so that an empty one can still be seen, as in "2
    // operand ''".
    if (f.what == found::kind::operand) {
        return text + " '" + std::string{f.word} + "'";
    }
    text += " " + f.spelled;
    // Asks whether a value was given, not whether it has any characters: "--suffix=" has an empty
    // value and must still show its '='.
    if (f.valued) {
        text += "=" + std::string{f.value};
    }
    return text;
}

// Builds the argument list a program's main would get, reads it and returns the lines in the order
// they were found. `words` is taken by value because the program name is put in front of it and
// the reader gets pointers to its characters.
std::vector<std::string> read(std::vector<std::string> words, short_words shorts,
                              std::size_t stop_after = 100)
{
    // Takes place 0, so the first word of a case has position 1. It must be inserted before the
    // pointers are collected, since inserting moves the strings.
    words.insert(words.begin(), "program");
    std::vector<char*> arguments;
    arguments.reserve(words.size() + 1);
    for (auto& w : words) {
        arguments.push_back(w.data());
    }
    // The null pointer that ends argv in C and C++; the reader is handed it as the last element.
    arguments.push_back(nullptr);
    std::vector<std::string> seen;
    // The callback's result tells the reader whether to go on. The line is stored first, so with
    // `stop_after` at 1 the first find is kept and 1 < 1 then ends the reading.
    t2w::options::read_words(arguments, table, shorts, [&](const found& f) {
        seen.push_back(shown(f));
        return seen.size() < stop_after;
    });
    return seen;
}

struct parser_case {
    const char* label;
    std::vector<std::string> words;
    short_words shorts = short_words::bundled;
    // Must stay above the next member, which starts as a copy of it: members are initialised in
    // the order they are declared. A case gives the second list only where slash switches change
    // the reading.
    std::vector<std::string> expected;
    // What a host whose switches begin with '/' reads instead.
    std::vector<std::string> expected_with_slash_switches = expected;
};

// Shown by its label where a case fails.
void PrintTo(const parser_case& c, std::ostream* out)
{
    *out << c.label;
}

class option_parser : public testing::TestWithParam<parser_case> {};

TEST_P(option_parser, reads_each_word_as_the_rules_say)
{
    const auto& c = GetParam();
    EXPECT_EQ(read(c.words, c.shorts),
              t2w::host::slash_switches ? c.expected_with_slash_switches : c.expected);
}

// Positions count words, not options: both letters of "-bv" are at 1, and in "-S .old x" the
// operand is at 3 because the value used up word 2. In "-bS.old" the b takes no value, although
// its long form may, so S is read next and gets the rest of the word. "--" is not reported itself,
// so the operands after it start at 2.
const parser_case cases[] = {
    {.label = "bundle_of_two", .words = {"-bv"}, .expected = {"1 option -b", "1 option -v"}},
    {.label = "value_in_the_bundle",
     .words = {"-bS.old"},
     .expected = {"1 option -b", "1 option -S=.old"}},
    {.label = "value_in_the_next_word",
     .words = {"-S", ".old", "x"},
     .expected = {"1 option -S=.old", "3 operand 'x'"}},
    {.label = "empty_value_is_a_value", .words = {"--suffix="}, .expected = {"1 option --suffix="}},
    {.label = "long_value_in_the_next_word",
     .words = {"--suffix", "-v"},
     .expected = {"1 option --suffix=-v"}},
    {.label = "optional_value_only_after_equals",
     .words = {"--backup", "t", "--backup=nil"},
     .expected = {"1 option --backup", "2 operand 't'", "3 option --backup=nil"}},
    {.label = "short_of_an_optional_takes_none",
     .words = {"-b", "t"},
     .expected = {"1 option -b", "2 operand 't'"}},
    {.label = "value_given_to_an_option_without_one",
     .words = {"--verbose=x"},
     .expected = {"1 value_not_taken --verbose"}},
    {.label = "value_missing_at_the_end",
     .words = {"-v", "-S"},
     .expected = {"1 option -v", "2 value_missing -S"}},
    {.label = "long_value_missing",
     .words = {"--suffix"},
     .expected = {"1 value_missing --suffix"}},
    {.label = "unknown_letter_in_a_bundle",
     .words = {"-vx"},
     .expected = {"1 option -v", "1 unknown -x"}},
    {.label = "long_options_are_spelled_in_full",
     .words = {"--verb", "--forced"},
     .expected = {"1 unknown --verb", "2 unknown --forced"}},
    {.label = "double_dash_ends_the_options",
     .words = {"--", "-v", "--"},
     .expected = {"2 operand '-v'", "3 operand '--'"}},
    {.label = "dash_and_empty_are_operands",
     .words = {"-", ""},
     .expected = {"1 operand '-'", "2 operand ''"}},
    {.label = "single_words",
     .words = {"-h", "-hv"},
     .shorts = short_words::single,
     .expected = {"1 option -h", "2 unknown -hv"}},
    {.label = "single_word_value",
     .words = {"-S", "x"},
     .shorts = short_words::single,
     .expected = {"1 option -S=x"}},
    {.label = "slash_question_mark",
     .words = {"/?"},
     .expected = {"1 operand '/?'"},
     .expected_with_slash_switches = {"1 host_help /?"}},
    {.label = "dash_question_mark",
     .words = {"-?"},
     .expected = {"1 unknown -?"},
     .expected_with_slash_switches = {"1 host_help -?"}},
    {.label = "slash_word",
     .words = {"/y", "a/b"},
     .expected = {"1 operand '/y'", "2 operand 'a/b'"},
     .expected_with_slash_switches = {"1 unknown /y", "2 operand 'a/b'"}},
    {.label = "slash_word_after_double_dash",
     .words = {"--", "/y"},
     .expected = {"2 operand '/y'"}},
};

INSTANTIATE_TEST_SUITE_P(cases, option_parser, testing::ValuesIn(cases), t2w::testing::by_label{});

// The reading ends once the program says so, even inside a bundle.
TEST(option_parser_stop, ends_where_the_program_stops_it)
{
    // The stop comes after the v, so neither the b in the same word nor the operand after it is
    // reported.
    EXPECT_EQ(read({"-vb", "x"}, short_words::bundled, 1), std::vector<std::string>{"1 option -v"});
    EXPECT_EQ(read({"x", "-h", "y"}, short_words::bundled, 2),
              (std::vector<std::string>{"1 operand 'x'", "2 option -h"}));
}

}  // namespace
