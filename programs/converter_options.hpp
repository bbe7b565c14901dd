// The converter's command line.
//
// The options are the program's own words, so one it does not know is
// refused rather than passed over: a typo or another tool's option must not
// start a conversion.  Operands are ignored (the file names are fixed), but
// each one is named in a warning.  Short options may be bundled (-bv,
// -CDIR); long ones are spelled in full.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace t2w {

struct converter_command {
    enum class action { convert, help, version };

    action request = action::convert;
    // -b, --backup[=CONTROL] or -S: keep the replaced Users.
    bool backup = false;
    // The CONTROL of the last --backup=CONTROL; empty for -b and a bare
    // --backup (VERSION_CONTROL then decides).
    std::string backup_word;
    // -S SUFFIX, --suffix=SUFFIX: the simple backup's suffix.
    std::optional<std::string> suffix;
    bool verbose = false;
    // --force: convert a source that is plainly not a Tolvar user file.
    bool force = false;
    // -n, --dry-run: the whole run, but the new file is discarded instead
    // of put in place of Users.
    bool dry_run = false;
    // -C and --directory, in the order given; each is entered from the one
    // before, as make, tar and git do it.
    std::vector<std::string> directories;
    // --summary=FILE: the file the run's summary object goes to, "-" for
    // standard error; named from the folder the run starts in.
    std::optional<std::string> summary;
    // --restore[=NAME]: put the backup NAME (empty: the newest) back in
    // place of Users instead of converting.
    std::optional<std::string> restore;
    std::vector<std::string> operands;
    // The operands that stood right after a bare --backup or a -b ending its
    // word, as "--backup numbered" puts a control word: GNU's optional
    // values take only "=", so the word is an operand there.
    std::vector<std::string> spaced_backup_words;
    // Why the command line is refused; empty when it is not.
    std::string error;
};

// Reads `arguments` as main receives them (the program's name first).
converter_command parse_converter_command(std::span<char* const> arguments);

// The text of --help, its options from the table the command line is read
// against and its exit statuses from the programs' list.
std::string converter_help();

}  // namespace t2w
