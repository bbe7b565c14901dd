/*
 * Turns the words of the command line into one dump_options and builds the help text, both from
 * the same option table. Each word that options::read_words finds goes to take, which stores file
 * names itself and passes options on to apply; check_combination then judges the finished result.
 * Anything wrong ends up in the problem field, which is written only while empty, so the order of
 * these steps decides which mistake the user hears about. Nothing is printed here: the driver
 * looks at problem first, then at help and version.
 */
#include "users_dump_options.hpp"

#include "option_parser.hpp"
#include "program_common.hpp"
#include "safe_text.hpp"

#include <array>
#include <string_view>

namespace t2w {
namespace {

// These values travel through option_table as plain int ids and are cast back in apply. A new one
// needs a row in the table, whose size is written out as 8, and a case in apply.
enum class option { json, wide, source, help, version, verify, lint, charset };

using options::value_kind;

// In the order the help lists them.
constexpr std::array<options::option, 8> option_table{{
    {static_cast<int>(option::json), 0, "json", value_kind::none, "", "",
     "one JSON object per record (or finding) per line"},
    {static_cast<int>(option::wide), 0, "wide", value_kind::none, "", "",
     "a wider table with more fields and whole names"},
    {static_cast<int>(option::source), 0, "source", value_kind::none, "", "",
     "read Tolvar user.bbs files"},
    {static_cast<int>(option::verify), 0, "verify", value_kind::none, "", "",
     "check that USERS (default: Users) is exactly the\n"
     "conversion of SOURCE (default: user.bbs)"},
    {static_cast<int>(option::lint), 0, "lint", value_kind::none, "", "",
     "list the records of SOURCE (default: user.bbs) that\n"
     "will not convert cleanly, then a count of each kind"},
    {static_cast<int>(option::charset), 0, "charset", value_kind::required, "NAME",
     "the name of a character set",
     "show bytes from 0x80 up as characters of the code\n"
     "page NAME (CP437, CP850, ISO-8859-1, ...)"},
    {static_cast<int>(option::help), 'h', "help", value_kind::none, "", "",
     "show this text and exit"},
    {static_cast<int>(option::version), 0, "version", value_kind::none, "", "",
     "show the version and the build, and exit"},
}};

// The help around its list of options and its exit statuses.
constexpr std::string_view help_head =
    "Usage: users-dump [--json | --wide] [--source] [--charset NAME] [FILE...]\n"
    "       users-dump --verify [--charset NAME] [SOURCE [USERS]]\n"
    "       users-dump --lint [--json] [--charset NAME] [SOURCE]\n"
    "\n"
    "Shows the records of Wendrith user files (default: Users), or with\n"
    "--source of Tolvar user files (default: user.bbs), one row per record.\n"
    "A FILE of - is standard input.  Texts show printable ASCII as it is,\n"
    "every other byte as \\xHH and the backslash as \\\\; the table fits 80\n"
    "columns, a name too long for it ending in >.  Passwords and their\n"
    "digests are never shown.\n"
    "\n"
    "options:\n";

// The text has to end with the exit status heading, because users_dump_help appends the list of
// statuses straight after it.
constexpr std::string_view help_middle =
    "\n"
    "table headings (numbers are byte offsets in the record):\n"
    "  record   the record's number in the file, from 1\n"
    "  name     the user name (0)\n"
    "  user     the user number (531)\n"
    "  level    the access level (566)\n"
    "  lim1     the first time limit in minutes (578)\n"
    "  lim2     the second time limit in minutes (582)\n"
    "  quota    the quota (614)\n"
    "  flags    the flag bytes 642, 644, 645 and 646 in hexadecimal\n"
    "  f642...  with --wide, each of those flag bytes on its own\n"
    "  pw       whether a password is set (yes or no)\n"
    "  class    with --source, the privilege class (140, signed)\n"
    "  bits     with --source, the bytes 133, 135 and 138 in hexadecimal\n"
    "  n128...  with --source, the number at that offset (n202, n206: --wide)\n"
    "\n"
    "exit status (64 to 75 as in sysexits.h):\n";

// Keeps the first problem and drops later ones. The word is escaped here because the stored text
// is ready to print: a second file "b" with --lint gives "b: --lint takes one source file".
void note_problem(dump_options& o, std::string_view word, std::string_view why)
{
    if (!o.problem) {
        o.problem = shown_as_typed(word) + ": " + std::string{why};
    }
}

// Expects a finding that has a table entry. Repeating a plain flag changes nothing.
void apply(dump_options& o, const options::found& f)
{
    switch (static_cast<option>(f.entry->id)) {
    case option::json:
        o.json = true;
        break;
    case option::wide:
        o.wide = true;
        break;
    case option::source:
        o.source = true;
        break;
    case option::help:
        o.help = true;
        break;
    case option::version:
        o.version = true;
        break;
    case option::verify:
    case option::lint: {
        const auto wanted =
            f.entry->id == static_cast<int>(option::verify) ? mode::verify : mode::lint;
        // A mode of dump means that neither option has been seen yet. With "--verify --lint" the
        // mode is already verify when --lint arrives, so the problem names --lint; "--verify
        // --verify" passes.
        if (o.what != mode::dump && o.what != wanted) {
            note_problem(o, f.word, "--verify and --lint do not go together");
        }
        o.what = wanted;
        break;
    }
    case option::charset:
        // The last one wins: "--charset CP437 --charset CP850" leaves CP850. Only the name is
        // kept; the driver loads the code page, and only after the command line has been accepted.
        o.charset = std::string{f.value};
        break;
    }
}

// Takes one finding.  Every word is read; the first problem is the one
// reported.
void take(dump_options& o, const options::found& f)
{
    using kind = options::found::kind;
    switch (f.what) {
    case kind::operand:
        // The order matters later: --verify takes the first file as the source and the second as
        // the Users file.
        o.files.emplace_back(f.word);
        break;
    case kind::option:
        // An empty name would read as the locale's character set, which
        // is not what was asked for.
        if (f.entry->value == value_kind::required && f.value.empty()) {
            // A refusal is already a complete sentence, so it is stored directly instead of
            // through note_problem, under the same rule that the first problem stays.
            if (!o.problem) {
                o.problem = options::refusal(f);
            }
            break;
        }
        apply(o, f);
        break;
    case kind::host_help:
        o.help = true;
        break;
    // These three differ only in their wording, which options::refusal supplies.
    case kind::value_missing:
    case kind::unknown:
    case kind::value_not_taken:
        if (!o.problem) {
            o.problem = options::refusal(f);
        }
        break;
    }
}

// What the chosen mode allows of the other options and the files.
void check_combination(dump_options& o)
{
    // Checked once all words are in, so that "--wide --json" and "--json --wide" are refused
    // alike, both times naming --wide.
    if (o.wide && (o.json || o.what != mode::dump)) {
        note_problem(o, "--wide", "shows only the table of a dump");
    }
    if (o.what == mode::verify) {
        // When both were given, --json is the one named.
        if (o.json || o.source) {
            note_problem(o, o.json ? "--json" : "--source", "does not go with --verify");
        }
        // Index 2 is the first file too many, so that is the one shown to the user.
        if (o.files.size() > 2) {
            note_problem(o, o.files[2], "--verify takes at most a source and a Users file");
        }
        // Both names would open the same stream, and the two readers would take bytes from each
        // other.
        if (o.files.size() == 2 && o.files[0] == "-" && o.files[1] == "-") {
            note_problem(o, "-", "standard input can be only one of the two files");
        }
    }
    // --source is accepted beside --lint and changes nothing, since lint reads source records
    // anyway.
    if (o.what == mode::lint && o.files.size() > 1) {
        note_problem(o, o.files[1], "--lint takes one source file");
    }
}

}  // namespace

dump_options parse_dump_command(std::span<char* const> arguments)
{
    dump_options o;
    options::read_words(arguments, option_table, options::short_words::single,
                        [&o](const options::found& f) {
                            // True keeps the reading going after a problem, so the later checks
                            // see the full list of files and the final mode.
                            take(o, f);
                            return true;
                        });
    check_combination(o);
    return o;
}

// The head ends with the heading of the options and the middle part with that of the exit
// statuses, so the four pieces must stay in this order.
std::string users_dump_help()
{
    return std::string{help_head}
        .append(options::help_lines(option_table, {.column = 22, .each_value_spelling = false}))
        .append(help_middle)
        .append(exit_status_lines(which_program::users_dump));
}

}  // namespace t2w
