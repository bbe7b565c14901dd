// The command-line reader both programs share, in process: each word as
// read against a small table, written out as "position kind spelled=value";
// the words of each refusal; and the option list of a help.
#include "host/command_line.hpp"
#include "option_parser.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using t2w::options::found;
using t2w::options::short_words;
using t2w::options::value_kind;

// A row holds its number, its short letter (0 for none), its long name, whether it takes a value,
// the value's name in the help, the words that complete "needs ..." in a refusal, and the help
// text, where a newline starts a further line. The rows include options without a value, with an
// optional one and with a required one; changing a row changes the expected texts below.
constexpr std::array<t2w::options::option, 6> table{{
    {1, 'h', "help", value_kind::none, "", "", "show this text\nand exit"},
    {2, 'b', "backup", value_kind::optional, "CONTROL", "", "keep a backup"},
    {3, 'S', "suffix", value_kind::required, "SUFFIX", "a suffix", "the suffix"},
    {4, 'v', "verbose", value_kind::none, "", "", "say more"},
    {5, 0, "force", value_kind::none, "", "", "even so"},
    {6, 0, "charset", value_kind::required, "NAME", "the name of a character set", "as NAME"},
}};

// Writes a finding as one line, so that a failed comparison can be read. The position is that of
// the option's own word: for -S .old x the value at word 2 is shown with the option at 1, and x
// comes next at 3.
std::string shown(const found& f)
{
    // The value of found::kind is the index here, so the names must stand in that enum's order and
    // a new kind needs its name at the same place.
    static constexpr std::array<const char*, 6> kinds{
        "option", "operand", "unknown", "value_not_taken", "value_missing", "host_help"};
    std::string text = std::to_string(f.position) + " " + kinds[static_cast<std::size_t>(f.what)];
    // An operand is shown by its word in quotes, so that an empty one still shows, as ''.
    if (f.what == found::kind::operand) {
        return text + " '" + std::string{f.word} + "'";
    }
    text += " " + f.spelled;
    // Whether a value was given is asked of the flag, not of the text: --suffix= is shown with its
    // bare equals sign, while --backup alone is shown without one.
    if (f.valued) {
        text += "=" + std::string{f.value};
    }
    return text;
}

// Calls `take` with each finding of `words` (after the program's name).
void read_each(std::vector<std::string> words, short_words shorts,
               const std::function<bool(const found&)>& take)
{
    // The program's name takes index 0, so the first word under test has position 1. It goes in
    // before any pointer is taken, because inserting moves the strings that the pointers would
    // point into.
    words.insert(words.begin(), "program");
    std::vector<char*> arguments;
    arguments.reserve(words.size() + 1);
    for (auto& w : words) {
        arguments.push_back(w.data());
    }
    // A null pointer ends the array as it ends the argv of main, which is why one more place than
    // there are words was reserved.
    arguments.push_back(nullptr);
    t2w::options::read_words(arguments, table, shorts, take);
}

// Gathers the findings as text. The default limit of 100 is above what any case here yields, so
// without a limit given the reading runs to the end of the words.
std::vector<std::string> read(std::vector<std::string> words, short_words shorts,
                              std::size_t stop_after = 100)
{
    std::vector<std::string> seen;
    read_each(std::move(words), shorts, [&](const found& f) {
        seen.push_back(shown(f));
        // The finding is stored before the count is compared, so the one that reaches the limit is
        // still kept: with a limit of 2 the first call returns true and the second false.
        return seen.size() < stop_after;
    });
    return seen;
}

struct parser_case {
    const char* label;
    std::vector<std::string> words;
    // With bundled, -hv would be two options; with single, the whole word has to be one option, so
    // -hv is unknown.
    short_words shorts = short_words::bundled;
    // This has to be declared before the next member, whose default copies it, since members are
    // initialized in order of declaration. A case that names only this one expects the same
    // findings on every host.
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

TEST_P(option_parser, reads)
{
    const auto& c = GetParam();
    // slash_switches belongs to the host the tests are built for, so a run checks just one of the
    // two expectations of a case.
    EXPECT_EQ(read(c.words, c.shorts),
              t2w::host::slash_switches ? c.expected_with_slash_switches : c.expected);
}

// An option with a required value takes the rest of its bundle, or else the next word even if that
// looks like an option, as -v after --suffix. An optional value counts only after an equals sign,
// so the t after --backup is an operand. Options are still read after operands, until a double
// dash, which is not reported itself; a second one is an operand.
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

INSTANTIATE_TEST_SUITE_P(, option_parser, testing::ValuesIn(cases), t2w::testing::by_label{});

// The reading ends once the program says so, even inside a bundle.
TEST(option_parser_stop, ends_where_the_program_stops_it)
{
    // The program stops at -v, so neither the b in the same word nor the x after it is reported.
    EXPECT_EQ(read({"-vb", "x"}, short_words::bundled, 1), std::vector<std::string>{"1 option -v"});
    EXPECT_EQ(read({"x", "-h", "y"}, short_words::bundled, 2),
              (std::vector<std::string>{"1 operand 'x'", "2 option -h"}));
}

// Each refusal in the words both programs use: the first one the words
// hold, or "" where they hold none.
struct refusal_case {
    const char* label;
    std::vector<std::string> words;
    short_words shorts = short_words::bundled;
    std::string expected;
    // Copies the member above unless a case sets it, so only words that begin with a slash need
    // both.
    std::string expected_with_slash_switches = expected;
};

void PrintTo(const refusal_case& c, std::ostream* out)
{
    *out << c.label;
}

class option_refusal : public testing::TestWithParam<refusal_case> {};

// Reads the words as a program would, passing over whatever is no refusal and stopping at the
// first finding that is one. If there is none, said stays empty, as for /y where a slash begins no
// switch and the word is an operand.
TEST_P(option_refusal, words)
{
    const auto& c = GetParam();
    std::string said;
    read_each(c.words, c.shorts, [&](const found& f) {
        // These three kinds are no refusals, so the reading goes on; any other kind is put into
        // words and ends it.
        if (f.what == found::kind::operand || f.what == found::kind::option ||
            f.what == found::kind::host_help) {
            return true;
        }
        said = t2w::options::refusal(f);
        return false;
    });
    EXPECT_EQ(said, t2w::host::slash_switches ? c.expected_with_slash_switches : c.expected);
}

// An unknown long option is quoted with its value, and an unknown letter in a bundle together with
// the whole word. Control bytes and the byte 0xff are written as escapes such as \x1b. For an
// option without a value the equals sign alone is enough to be refused, as --force= shows. What
// follows "needs" comes from the option's row in the table.
const refusal_case refusals[] = {
    {.label = "unknown_long", .words = {"--frob=1"}, .expected = "unknown option '--frob=1'"},
    {.label = "unknown_short", .words = {"-x"}, .expected = "unknown option '-x'"},
    {.label = "unknown_in_a_bundle", .words = {"-vx"}, .expected = "unknown option '-x' in '-vx'"},
    {.label = "unknown_single_word",
     .words = {"-hv"},
     .shorts = short_words::single,
     .expected = "unknown option '-hv'"},
    {.label = "escaped_as_typed",
     .words = {"--fr\x1b[31m\xff"},
     .expected = "unknown option '--fr\\x1b[31m\\xff'"},
    {.label = "escaped_in_a_bundle",
     .words = {"-v\x07"},
     .expected = "unknown option '-\\x07' in '-v\\x07'"},
    {.label = "value_not_taken",
     .words = {"--verbose=x"},
     .expected = "option '--verbose' takes no value"},
    {.label = "empty_value_not_taken",
     .words = {"--force="},
     .expected = "option '--force' takes no value"},
    {.label = "short_value_missing", .words = {"-vS"}, .expected = "option '-S' needs a suffix"},
    {.label = "long_value_missing",
     .words = {"--suffix"},
     .expected = "option '--suffix' needs a suffix"},
    {.label = "value_missing_in_the_row_s_words",
     .words = {"--charset"},
     .expected = "option '--charset' needs the name of a character set"},
    {.label = "slash_word",
     .words = {"/y"},
     .expected = "",
     .expected_with_slash_switches = "unknown option '/y'"},
};

INSTANTIATE_TEST_SUITE_P(, option_refusal, testing::ValuesIn(refusals), t2w::testing::by_label{});

// An option a program refuses for its empty value is worded as one whose
// value is missing.
TEST(option_refusal_empty_value, is_worded_as_a_missing_value)
{
    // The reader itself accepts --suffix= as an option with an empty value, so the finding passed
    // to refusal here is not of a refused kind; a program that wants a value can still pass it on
    // and get the right words.
    std::string said;
    read_each({"--suffix="}, short_words::bundled, [&](const found& f) {
        said = t2w::options::refusal(f);
        return false;
    });
    EXPECT_EQ(said, "option '--suffix' needs a suffix");
}

// The help's list: the spellings, then the help at the column, or on the
// next line where the spellings reach it; each further line at the column.
TEST(option_help, lists_each_row_in_the_layout)
{
    // The spellings of --backup are 24 characters with their indent, so at column 25 they just fit
    // with one space. With each_value_spelling set, a required value is listed for the long name
    // both after an equals sign and as the next word. Rows without a short letter are indented by
    // six, which lines up the long names.
    EXPECT_EQ(t2w::options::help_lines(table, {.column = 25, .each_value_spelling = true}),
              "  -h, --help             show this text\n"
              "                         and exit\n"
              "  -b, --backup[=CONTROL] keep a backup\n"
              "  -S SUFFIX, --suffix=SUFFIX, --suffix SUFFIX\n"
              "                         the suffix\n"
              "  -v, --verbose          say more\n"
              "      --force            even so\n"
              "      --charset=NAME, --charset NAME\n"
              "                         as NAME\n");
    // At column 22 the 24 characters of --backup no longer fit and its help moves to the next
    // line, while the 20 of --charset NAME do. Only the next-word spelling of a required value is
    // listed now; the optional one keeps its brackets. At column 15 below, --verbose takes exactly
    // 15 and moves down, and --force with 13 stays.
    EXPECT_EQ(t2w::options::help_lines(table, {.column = 22, .each_value_spelling = false}),
              "  -h, --help          show this text\n"
              "                      and exit\n"
              "  -b, --backup[=CONTROL]\n"
              "                      keep a backup\n"
              "  -S SUFFIX, --suffix SUFFIX\n"
              "                      the suffix\n"
              "  -v, --verbose       say more\n"
              "      --force         even so\n"
              "      --charset NAME  as NAME\n");
    // Spellings that reach the column exactly leave no room for a space.
    EXPECT_EQ(t2w::options::help_lines(table, {.column = 15, .each_value_spelling = false}),
              "  -h, --help   show this text\n"
              "               and exit\n"
              "  -b, --backup[=CONTROL]\n"
              "               keep a backup\n"
              "  -S SUFFIX, --suffix SUFFIX\n"
              "               the suffix\n"
              "  -v, --verbose\n"
              "               say more\n"
              "      --force  even so\n"
              "      --charset NAME\n"
              "               as NAME\n");
}

}  // namespace
