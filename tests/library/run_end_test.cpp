// How every run ends once its last user is converted (the converter and the
// page take the same calls): what is refused, what is flushed before Users
// is touched, and the lines for standard error after.
#include "failure.hpp"
#include "failure_words.hpp"
#include "run_summary.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace t2w {
namespace {

// Keeps what it is given and counts its flushes; with `refuse`, its flush
// fails as a full disk's would.
class flush_counter : public byte_writer {
public:
    // Appends, so several writes read back as one run of bytes in order. It succeeds even with
    // `refuse` set: only the flush fails, which puts the error at the moment the report is pushed
    // out.
    void write(std::span<const byte> bytes) override
    {
        held.insert(held.end(), bytes.begin(), bytes.end());
    }
    void flush() override
    {
        // Thrown before the count goes up, so `flushes` counts just the flushes that succeeded.
        if (refuse) {
            throw failure{exit_code::io_error, "standard output", "No space left on device"};
        }
        ++flushes;
    }

    std::vector<byte> held;
    int flushes = 0;
    bool refuse = false;
};

// Three calls share one console, so the flush count carries over from one to the next: 0 after the
// refused run, 1 after the accepted one. `refuse` is set last because it would make the second
// call fail too.
TEST(run_end, no_whole_record_refused_before_flush)
{
    flush_counter out;
    text_console console{out};
    try {
        // 100 trailing bytes are fewer than one record of 240, so no user could be converted and
        // the run has to throw instead of going on to replace Users.
        end_before_replacing({.users = 0, .record_length = 240, .trailing_bytes = 100}, console);
        // FAIL() records the failure and returns from the test; it throws nothing, so the handler
        // below does not catch it. Reaching this line means the call let the run go on.
        FAIL() << "no failure";
    } catch (const failure& f) {
        EXPECT_EQ(f.code(), exit_code::data_error);
        EXPECT_EQ(f.object(), "user.bbs");
        EXPECT_EQ(f.reason(), "100 bytes hold no whole record of 240 bytes");
        // As the converter and the page report it.
        EXPECT_EQ(failure_line("tolvar2wendrith", f, failure_cause::none, users_fate::untouched,
                               shell_commands{}),
                  "tolvar2wendrith: user.bbs: 100 bytes hold no whole record of 240 bytes; "
                  "Users is left as it was");
    }
    // Still 0: the check for a whole record comes ahead of the flush, so a refused run leaves the
    // console unflushed.
    EXPECT_EQ(out.flushes, 0);

    // One whole record is enough to go on. The call returns without throwing and flushes exactly
    // once, taking the count from 0 to 1.
    end_before_replacing({.users = 1, .record_length = 240}, console);
    EXPECT_EQ(out.flushes, 1);

    // A console that cannot take the report fails the run there.
    out.refuse = true;
    // The same report passed just above, so the only thing that can fail now is the flush. Its
    // failure has to come out with its own code and object, not turned into a data error about
    // user.bbs.
    try {
        end_before_replacing({.users = 1, .record_length = 240}, console);
        FAIL() << "no failure";
    } catch (const failure& f) {
        EXPECT_EQ(f.code(), exit_code::io_error);
        EXPECT_EQ(f.object(), "standard output");
    }
}

// The object is shown as typed, its control bytes escaped.
TEST(run_end, a_failure_line_escapes_the_object_it_names)
{
    // The hex escape in the input ends at '[', which is no hex digit, so the object is the ESC
    // byte followed by "[2J". The expected text has a literal backslash, x, 1 and b in its place.
    // With the fate `not_written` and no cause, nothing follows the reason: no clause about Users
    // and no remedy.
    EXPECT_EQ(failure_line("users-dump", failure{exit_code::no_input, "a\x1b[2J", "why"},
                           failure_cause::none, users_fate::not_written, shell_commands{}),
              "users-dump: a\\x1b[2J: why");
}

// A remedy names each command as the shell it is handed spells it, here
// one of made-up words, whatever the host of the test.
TEST(run_end, a_remedy_spells_its_commands_as_handed)
{
    // Each field has a word of its own, so a remedy that took the wrong command, or one built into
    // the library, would not match. The two unset fields go around the variable's name: "UNSET("
    // and ")" give UNSET(SIMPLE_BACKUP_SUFFIX).
    const shell_commands shell{.move = "MV",
                               .copy = "CP",
                               .remove = "RM",
                               .make_folders = "MD",
                               .file_rights = "RIGHTS",
                               .size_limit = "LIMIT",
                               .unset_before = "UNSET(",
                               .unset_after = ")"};
    // Each row pairs a cause with the whole remedy expected for it. Commands that need file names
    // get them appended, as in "RM Users", while `make_folders`, `file_rights` and `size_limit`
    // appear just as handed over. `not_found` has no remedy, which is an empty string.
    const struct {
        failure_cause cause;
        std::string words;
    } rows[] = {
        {failure_cause::swapped_files,
         "Users reads as a Tolvar user file, so give each file the other's name (MV user.bbs "
         "Users.wendrith && MV Users user.bbs)"},
        {failure_cause::dangling_link,
         "create the folder the link leads to (MD), or remove the link (RM Users)"},
        {failure_cause::suffix_too_long,
         "UNSET(SIMPLE_BACKUP_SUFFIX) or make it shorter (or give the suffix with -S)"},
        {failure_cause::no_read_permission,
         "give the user who runs it the right to read the file and search its folder (RIGHTS)"},
        {failure_cause::no_space, "free space on its file system (or have the quota raised)"},
        {failure_cause::file_size_limit, "LIMIT"},
        {failure_cause::not_found, ""},
    };
    // EXPECT_EQ goes on after a mismatch, so one wrong remedy does not hide the rows after it.
    for (const auto& row : rows) {
        EXPECT_EQ(remedy_of(row.cause, shell), row.words);
    }
    // A whole line with all its parts: program, object and reason are joined by colons, then the
    // fate of Users and the remedy each follow a semicolon, and the line closes with "then run
    // again". The remove command inside the remedy is again the made-up RM.
    EXPECT_EQ(
        failure_line("tolvar2wendrith",
                     failure{exit_code::cannot_create, "Users", "is the same file as user.bbs"},
                     failure_cause::same_file, users_fate::untouched, shell),
        "tolvar2wendrith: Users: is the same file as user.bbs; Users is left as it was; Users "
        "is another name (a link) for user.bbs: remove that name (RM Users), which leaves "
        "user.bbs as it is, then run again");
}

// One call of `end_after_replacing` and the lines it must give. Fields a case leaves out keep
// their defaults, so a case names just what matters to it.
struct end_case {
    std::string label;
    run_report report;
    target_outcome target;
    bool verbose = false;
    // Holds the full list of lines, the verbose summary and the trial's closing line included, not
    // warnings alone. Left out, it is empty and the run must say nothing, as in "quiet" and
    // "run_short_of_space".
    std::vector<std::string> warnings;
};

class run_ends : public ::testing::TestWithParam<end_case> {};

// The lists are compared whole, so a missing, extra or misplaced line fails the case as much as a
// wrong word does.
TEST_P(run_ends, lines_in_order)
{
    const auto& c = GetParam();
    // An empty log. The call is given its address for a verbose run and null for a quiet one, and
    // the expected lists have the summary lines in just the verbose cases.
    const finding_log noted;
    const auto end = end_after_replacing(c.report, c.target, c.verbose ? &noted : nullptr);
    EXPECT_EQ(end.warnings, c.warnings);
}

// The empty first argument leaves the test names without a prefix, so a case is found by its label
// alone. The sizes follow from 1266 bytes a user: 2 users make 2532 and 100 make 126600. Twice
// 126600 is 253200, so 253199 free is one byte too few and brings the note about space, while
// 253200 brings none. The path is repeated as given, so "/b/Users" keeps its folder in each line
// that names the target, while the source stays "user.bbs".
INSTANTIATE_TEST_SUITE_P(
    , run_ends,
    ::testing::Values(
        end_case{.label = "quiet",
                 .report = {.users = 2, .record_length = 240, .bytes_written = 2532},
                 .target = {.path = "Users"}},
        end_case{.label = "trailing_bytes",
                 .report = {.users = 2, .record_length = 240, .trailing_bytes = 3},
                 .target = {.path = "Users"},
                 .warnings = {"user.bbs: the last 3 bytes are not a whole 240-byte record and "
                              "were not converted"}},
        end_case{.label = "trial",
                 .report = {.users = 1, .record_length = 240},
                 .target = {.path = "Users", .created = true, .dry_run = true},
                 .warnings = {"dry run: a real run would have created Users; nothing was "
                              "changed"}},
        // The warning, then the summary, then the trial's last line.
        end_case{.label = "verbose_trial_trailing_backup",
                 .report =
                     {.users = 2, .record_length = 240, .trailing_bytes = 5, .bytes_written = 2532},
                 .target = {.path = "/b/Users", .backup_path = "/b/Users~", .dry_run = true},
                 .verbose = true,
                 .warnings = {std::string{"user.bbs: the last 5 bytes are not a whole "} +
                                  "240-byte record and were not converted",
                              "2 users converted from user.bbs (records of 240 bytes)",
                              "2532 bytes written and discarded; /b/Users would be replaced",
                              "the replaced Users would be kept as /b/Users~",
                              std::string{"dry run: a real run would have replaced /b/Users "} +
                                  "and kept the old one as /b/Users~; nothing was changed"}},
        // 100 users need 126600 bytes: a trial notes a file system with less
        // than twice that free, and not one with twice that.
        end_case{.label = "trial_short_of_space",
                 .report = {.users = 100, .record_length = 240, .bytes_written = 126600},
                 .target = {.path = "Users",
                            .dry_run = true,
                            .bytes_needed = 126600,
                            .bytes_free = 253199},
                 .warnings = {"Users: little free space (126600 bytes needed, 253199 free): a "
                              "real run would leave less free than it writes",
                              "dry run: a real run would have replaced Users; nothing was "
                              "changed"}},
        end_case{.label = "trial_with_room",
                 .report = {.users = 100, .record_length = 240, .bytes_written = 126600},
                 .target = {.path = "Users",
                            .dry_run = true,
                            .bytes_needed = 126600,
                            .bytes_free = 253200},
                 .warnings = {"dry run: a real run would have replaced Users; nothing was "
                              "changed"}},
        // A real run says nothing of the space it left.
        end_case{.label = "run_short_of_space",
                 .report = {.users = 100, .record_length = 240, .bytes_written = 126600},
                 .target = {.path = "Users", .bytes_needed = 126600, .bytes_free = 126600}},
        end_case{.label = "verbose_created",
                 .report = {.users = 1, .record_length = 240, .bytes_written = 1266},
                 .target = {.path = "Users", .created = true},
                 .verbose = true,
                 .warnings = {"1 user converted from user.bbs (records of 240 bytes)",
                              "1266 bytes written; Users created"}}),
    testing::by_label{});

}  // namespace
}  // namespace t2w
