#include "converter_options.hpp"

#include "option_parser.hpp"
#include "safe_text.hpp"

#include <array>
#include <string_view>

namespace t2w {
namespace {

using action = converter_command::action;

enum class option { help, version, backup, suffix, verbose, directory, force, dry_run };

using options::value_kind;

constexpr std::array<options::option, 8> option_table{{
    {static_cast<int>(option::help), 'h', "help", value_kind::none},
    {static_cast<int>(option::version), 0, "version", value_kind::none},
    {static_cast<int>(option::backup), 'b', "backup", value_kind::optional},
    {static_cast<int>(option::suffix), 'S', "suffix", value_kind::required},
    {static_cast<int>(option::verbose), 'v', "verbose", value_kind::none},
    {static_cast<int>(option::directory), 'C', "directory", value_kind::required},
    {static_cast<int>(option::force), 0, "force", value_kind::none},
    {static_cast<int>(option::dry_run), 'n', "dry-run", value_kind::none},
}};

// What a required value is called in the refusal of an option without it.
std::string_view value_name(const options::option& entry)
{
    return static_cast<option>(entry.id) == option::suffix ? "suffix" : "directory";
}

// The word as typed, with its control bytes escaped, since the message goes
// to a terminal.
std::string quoted(std::string_view word)
{
    // Appended, not concatenated: GCC 12 misreads "'" + std::string as an
    // overlapping copy in optimised builds.
    std::string text{"'"};
    text.append(shown_as_typed(word)).append("'");
    return text;
}

void apply(converter_command& command, option which, const options::found& f)
{
    switch (which) {
    case option::help:
        command.request = action::help;
        break;
    case option::version:
        command.request = action::version;
        break;
    case option::backup:
        command.backup = true;
        // Only an "=" changes the word: a later bare --backup or -b keeps
        // the one given before, as in GNU cp.
        if (f.valued) {
            command.backup_word = f.value;
        }
        break;
    case option::suffix:
        // As in GNU cp and mv, a suffix asks for a backup too.
        command.backup = true;
        command.suffix = f.value;
        break;
    case option::verbose:
        command.verbose = true;
        break;
    case option::directory:
        command.directories.emplace_back(f.value);
        break;
    case option::force:
        command.force = true;
        break;
    case option::dry_run:
        command.dry_run = true;
        break;
    }
}

// Whether `f` is a --backup or -b without a value that ends its word, so
// that a control word meant for it would be the next word.
bool bare_backup_ending_its_word(const options::found& f)
{
    return static_cast<option>(f.entry->id) == option::backup && !f.valued &&
           (f.word == "--backup" ||
            (f.word.size() >= 2 && f.word[0] == '-' && f.word[1] != '-' && f.word.back() == 'b'));
}

// Takes one finding; returns whether to read on.  The first error ends
// the reading, and so does --help or --version once its word is done.
bool take(converter_command& command, std::size_t& requested_at, std::size_t& bare_backup_at,
          const options::found& f)
{
    using kind = options::found::kind;
    if (requested_at != 0 && f.position != requested_at) {
        return false;
    }
    switch (f.what) {
    case kind::operand:
        command.operands.emplace_back(f.word);
        if (bare_backup_at != 0 && f.position == bare_backup_at + 1) {
            command.spaced_backup_words.emplace_back(f.word);
        }
        break;
    case kind::unknown:
        command.error = "unknown option " + quoted(f.spelled);
        if (f.spelled != f.word && f.word.size() > 2) {
            command.error += " in " + quoted(f.word);
        }
        break;
    case kind::value_not_taken:
        command.error = "option " + quoted(f.spelled) + " takes no value";
        break;
    case kind::value_missing:
        command.error =
            "option " + quoted(f.spelled) + " needs a " + std::string{value_name(*f.entry)};
        break;
    case kind::host_help:
        command.request = action::help;
        if (requested_at == 0) {
            requested_at = f.position;
        }
        break;
    case kind::option:
        // An empty suffix is taken as "~", as GNU cp takes it; an empty
        // folder names none.
        if (f.entry->value == value_kind::required && f.value.empty() &&
            static_cast<option>(f.entry->id) != option::suffix) {
            command.error =
                "option " + quoted(f.spelled) + " needs a " + std::string{value_name(*f.entry)};
            break;
        }
        apply(command, static_cast<option>(f.entry->id), f);
        if (bare_backup_ending_its_word(f)) {
            bare_backup_at = f.position;
        }
        if (command.request != action::convert && requested_at == 0) {
            requested_at = f.position;
        }
        break;
    }
    return command.error.empty();
}

}  // namespace

converter_command parse_converter_command(std::span<char* const> arguments)
{
    converter_command command;
    std::size_t requested_at = 0;
    std::size_t bare_backup_at = 0;
    options::read_words(arguments, option_table, options::short_words::bundled,
                        [&command, &requested_at, &bare_backup_at](const options::found& f) {
                            return take(command, requested_at, bare_backup_at, f);
                        });
    return command;
}

}  // namespace t2w
