// The command-line reading both programs share: a table of options, one
// pass over the words that tells each program what it found, in order, the
// words of a refusal, and the option list of the help.  An option is one
// row of its program's table: its spellings, its value, its help and the
// words of its refusal; what it does is the program's.
//
// The options are a program's own words, so one it does not know is
// reported rather than passed over.  Long options are spelled in full, with
// their value after '=' or in the next word; "--" ends the options, and "-"
// and the empty word are operands.  On Windows, whose programs take
// switches that begin with '/', "/?" and "-?" ask for the help and any
// other word beginning with '/' is an option the program does not know
// (after "--" they are operands, as everywhere).  Each program says what
// its reports are.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace t2w::options {

// What follows an option: nothing; a value that must be there (in the same
// word or the next); or, for a long option only, an optional "=VALUE" (the
// short form then takes none, as cp's -b and --backup[=CONTROL]).
enum class value_kind { none, required, optional };

struct option {
    // The program's own name for the option.
    int id;
    char short_name;  // 0: none
    std::string_view long_name;
    value_kind value;
    // The value as the help names it: "DIR", "CONTROL".
    std::string_view value_name = {};
    // What the refusal of a required value that is missing says it needs:
    // "a directory" in "option '-C' needs a directory".
    std::string_view value_needed = {};
    // The option's lines in the help, broken where they break there: the
    // first beside its spellings, the rest below it.
    std::string_view help = {};
};

// How a program's help lists its options.
struct help_layout {
    // The column each option's help starts in.
    std::size_t column;
    // A required value is shown in each spelling ("-S SUFFIX,
    // --suffix=SUFFIX, --suffix SUFFIX"), else once ("--charset NAME").
    bool each_value_spelling;
};

// How short options are written.
enum class short_words {
    bundled,  // "-bv" is -b and -v; "-CDIR" and "-C DIR" give -C the value
    single,   // each word is one option: "-h"; "-hx" is not known
};

// What one word (or an option and the word that is its value) holds.
struct found {
    enum class kind {
        option,           // `entry`, with `value` when it takes one
        operand,          // `word`
        unknown,          // `word` (in a bundle, `spelled` is the one letter)
        value_not_taken,  // "--name=value" for an option without a value
        value_missing,    // the last word is an option that needs a value
        host_help,        // "/?" or "-?" on Windows, where every program takes it
    };

    kind what = kind::operand;
    // Which argument the word is (1 for the first after the program's
    // name), so that a program can tell the options of one bundle apart.
    std::size_t position = 0;
    const option* entry = nullptr;
    // The word as given.
    std::string_view word;
    // The option as spelled: "-C", "--directory".
    std::string spelled;
    std::string_view value;
    // The word gave the option a value: always for a required one, only
    // with "=VALUE" for an optional one.
    bool valued = false;
};

// Reads `arguments` as main receives them (the program's name first, up to
// a null pointer) against `table`, and calls `take` with each finding in
// order while it returns true.
void read_words(std::span<char* const> arguments, std::span<const option> table, short_words shorts,
                const std::function<bool(const found&)>& take);

// Why `f` is refused, as both programs word it (the words as typed, their
// control bytes escaped):
//   unknown          unknown option '--frob', unknown option '-x' in '-bx'
//   value_not_taken  option '--verbose' takes no value
//   value_missing    option '-C' needs a directory
// An option a program refuses for its empty value (kind `option`) is worded
// as one whose value is missing.
std::string refusal(const found& f);

// The option list of a help: one entry per row of `table`, in its order.
std::string help_lines(std::span<const option> table, help_layout layout);

// The lines of `lines` (broken by line feeds), each ended by a line feed,
// every one after the first indented by `indent` spaces: the rest of an
// entry of a help, below its first line.
std::string hanging_lines(std::string_view lines, std::size_t indent);

}  // namespace t2w::options
