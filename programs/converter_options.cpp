/*
 * Turns the converter's command line into a converter_command and builds the text of its help.
 * Both work from one option table: the word reader matches arguments against it and hands each
 * finding to a callback, which applies options to the command, gathers operands and decides when
 * reading stops. Two positions kept for the length of one parse tell that callback where help or
 * the version was asked for and where a bare backup option stood. Nothing is opened or entered
 * here; folders and names are only recorded, and a refusal comes back as text in the command.
 */
#include "converter_options.hpp"

#include "option_parser.hpp"
#include "program_common.hpp"

#include "host/command_line.hpp"

#include <array>
#include <string>
#include <string_view>

namespace t2w {
namespace {

using action = converter_command::action;

// These values travel through the table as plain int ids and are cast back when an option is
// found, so their order is free; the help follows the order of the rows. A new option needs an
// enumerator, a row and a case in apply. The table's size is written out: a size larger than the
// number of rows would leave a blank row whose id 0 reads as help.
enum class option {
    help,
    version,
    backup,
    suffix,
    verbose,
    directory,
    force,
    dry_run,
    summary,
    restore
};

using options::value_kind;

// In the order the help lists them.
constexpr std::array<options::option, 10> option_table{{
    {static_cast<int>(option::backup), 'b', "backup", value_kind::optional, "CONTROL", "",
     "keep the replaced Users beside it, named once\n"
     "the new one is in place; CONTROL (else\n"
     "VERSION_CONTROL, else existing) is one of\n"
     "  none, off       no backup\n"
     "  numbered, t     Users.~1~, Users.~2~, ...\n"
     "  existing, nil   numbered if numbered ones\n"
     "                  exist, else simple\n"
     "  simple, never   Users~ (one, replaced)"},
    {static_cast<int>(option::suffix), 'S', "suffix", value_kind::required, "SUFFIX", "a suffix",
     "the simple backup's suffix (else\n"
     "SIMPLE_BACKUP_SUFFIX, else ~); implies -b"},
    {static_cast<int>(option::force), 0, "force", value_kind::none, "", "",
     "convert a user.bbs that is plainly not a Tolvar\n"
     "user file (a Wendrith Users, or a record length\n"
     "unit below 9) all the same; a Users that a\n"
     "conversion wrote stops on its unit byte, 0"},
    {static_cast<int>(option::directory), 'C', "directory", value_kind::required, "DIR",
     "a directory", "run in DIR (each -C from the one before)"},
    {static_cast<int>(option::dry_run), 'n', "dry-run", value_kind::none, "", "",
     "do the whole run in the folder (lock, temporary\n"
     "file, every record written and synced, the\n"
     "console report), then discard the new file and\n"
     "say what a real run would have done; nothing\n"
     "in the folder changes (the trial needs the\n"
     "room of a whole conversion)"},
    {static_cast<int>(option::verbose), 'v', "verbose", value_kind::none, "", "",
     "summarise the run on standard error: users,\n"
     "bytes, the file replaced, its backup and the\n"
     "one that backup replaced, and the records\n"
     "worth a look"},
    {static_cast<int>(option::summary), 0, "summary", value_kind::required, "FILE", "a file name",
     "at the end of the run, failed or not, write\n"
     "one JSON object saying how it went to FILE\n"
     "(- for standard error)"},
    {static_cast<int>(option::restore), 0, "restore", value_kind::optional, "NAME", "a file name",
     "convert nothing: put the backup NAME (else the\n"
     "newest: the highest Users.~N~, else Users~,\n"
     "else the file a run whose backup could not be\n"
     "named kept) back as Users, under the same locks\n"
     "and syncs; the Users it replaces is kept as its\n"
     "next numbered backup, and NAME stays: a second\n"
     "--restore undoes the first; -n tries it"},
    {static_cast<int>(option::help), 'h', "help", value_kind::none, "", "",
     "show this text and exit"},
    {static_cast<int>(option::version), 0, "version", value_kind::none, "", "",
     "show the version and the build, and exit"},
}};

// The help around its list of options and its exit statuses.
constexpr std::string_view help_head =
    "Usage: tolvar2wendrith [-b | --backup[=CONTROL]] [-S SUFFIX] [-n] [-v] [--force]\n"
    "                       [-C DIR] [--summary=FILE]\n"
    "       tolvar2wendrith --restore[=NAME] [-n] [-v] [-C DIR]\n"
    "       tolvar2wendrith -h | --help | --version\n"
    "\n"
    "Converts the Tolvar user file user.bbs in the current directory into the\n"
    "Wendrith user file Users in the same directory. Users is replaced only\n"
    "once every record has been written; a failed run leaves it as it was,\n"
    "unless it says \"replaced\". One run at a time converts into a Users.\n"
    "Stop the board before converting, so that nothing writes Users during\n"
    "the run. The file names are fixed: operands are ignored, each with a\n"
    "warning. An unknown option is refused before any file is touched.\n"
    "\n"
    "options:\n";

// "--" is described here because it has no row in the table. The text has to end with the exit
// status heading, since the status lines are appended directly after it.
constexpr std::string_view help_middle =
    "  --                     end the options; what follows is an operand\n"
    "\n"
    "Short options may be bundled (-bv, -CDIR); long ones are spelled in full.\n"
    "Users is held with a flock lock and a record lock (fcntl, lockf); where\n"
    "the file system cannot take a kind, the run goes on without it, with a\n"
    "warning that names it.\n"
    "\n"
    "exit status (64 to 75 as in sysexits.h):\n";

// Records one accepted option. Flags are only ever switched on, and a repeated suffix, summary or
// restore replaces the earlier one, while folders accumulate: "-C a -C b" leaves "a", "b" in that
// order.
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
        // An empty suffix still fills the optional, so it stays distinct from no suffix option at
        // all.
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
    case option::summary:
        command.summary = f.value;
        break;
    case option::restore:
        // A bare --restore must still fill the optional, because its being filled is what asks for
        // a restore; the empty string inside then stands for the newest backup.
        command.restore = f.valued ? f.value : std::string{};
        break;
    }
}

// Whether `f` is a --backup or -b without a value that ends its word, so
// that a control word meant for it would be the next word.
bool bare_backup_ending_its_word(const options::found& f)
{
    // For short forms the last letter of the word decides: "-vb" matches, while "-bv" does not, as
    // there the next word could not be taken for a control word of -b.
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
    // Findings from the word that asked for help are still taken, those of later words are not. In
    // "-hx" both letters have position 1, so the unknown x is refused; in "-h -x" the x has
    // position 2 and reading ends with help requested and no error.
    if (requested_at != 0 && f.position != requested_at) {
        return false;
    }
    switch (f.what) {
    case kind::operand:
        command.operands.emplace_back(f.word);
        // In "--backup numbered" the option is at 1 and the operand at 2, so the word goes into
        // both lists. In "--backup -- numbered" the operand is at 3 and counts as an ordinary one.
        if (bare_backup_at != 0 && f.position == bare_backup_at + 1) {
            command.spaced_backup_words.emplace_back(f.word);
        }
        break;
    case kind::unknown:
    case kind::value_not_taken:
    case kind::value_missing:
        // Options applied before the refusal stay in the command, so a caller has to look at the
        // error before using the rest.
        command.error = options::refusal(f);
        break;
    // This finding has no table entry to pass to apply, so the request and its position are set
    // here.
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
            // "--directory=" is refused here with the wording of a missing value, whereas
            // "--suffix=" goes on to apply.
            command.error = options::refusal(f);
            break;
        }
        apply(command, static_cast<option>(f.entry->id), f);
        if (bare_backup_ending_its_word(f)) {
            bare_backup_at = f.position;
        }
        // Tested after apply, which is what changes the request.
        if (command.request != action::convert && requested_at == 0) {
            requested_at = f.position;
        }
        break;
    }
    // A help request alone does not stop reading here; the position test at the top does so at the
    // next word.
    return command.error.empty();
}

// The help names the environment variables bare, as POSIX help does; where
// the shell writes one as %NAME%, it shows them so.
std::string with_host_variables(std::string text)
{
    // The host's own spelling of one variable decides for both names.
    if (!host::version_control_variable.starts_with('%')) {
        return text;
    }
    for (const std::string_view name : {"VERSION_CONTROL", "SIMPLE_BACKUP_SUFFIX"}) {
        const std::string spelled = "%" + std::string{name} + "%";
        // The search resumes behind the inserted text, because the new spelling contains the name
        // and would otherwise be found again without end. VERSION_CONTROL has 15 characters and
        // its spelling 17, so a hit at 10 continues at 27.
        for (auto at = text.find(name); at != std::string::npos;
             at = text.find(name, at + spelled.size())) {
            text.replace(at, name.size(), spelled);
        }
    }
    return text;
}

}  // namespace

converter_command parse_converter_command(std::span<char* const> arguments)
{
    converter_command command;
    // Positions count from 1, so 0 can mean "not seen yet" in both variables.
    std::size_t requested_at = 0;
    std::size_t bare_backup_at = 0;
    options::read_words(arguments, option_table, options::short_words::bundled,
                        [&command, &requested_at, &bare_backup_at](const options::found& f) {
                            return take(command, requested_at, bare_backup_at, f);
                        });
    return command;
}

std::string converter_help()
{
    // The names are replaced in the joined text, since they occur in the option list as well as in
    // the exit statuses.
    return with_host_variables(
        std::string{help_head}
            .append(options::help_lines(option_table, {.column = 25, .each_value_spelling = true}))
            .append(help_middle)
            .append(exit_status_lines(which_program::converter)));
}

}  // namespace t2w
