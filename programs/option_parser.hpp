// The command-line reading both programs share: a table of options, and one
// pass over the words that tells each program what it found, in order.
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

}  // namespace t2w::options
