// The replacement's rules, driven in process over a folder held in memory:
// every call a commit makes on the folder fails in turn, and the outcome and
// the folder after it are compared with what each step must leave.
#include "failure.hpp"
#include "host/common/replacement_parts.hpp"
#include "memory_streams.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace t2w::host {
namespace {

// The host's command that renames a file, as the remedies give it.
#ifdef _WIN32
constexpr std::string_view move_command = "move ";
#else
constexpr std::string_view move_command = "mv ";
#endif

using folder_map = std::map<std::string, std::string>;

// The calls of the folder that can fail, by name.
enum class call {
    make_new_file,
    finish_new_file,
    list_folder,
    hold_old,
    sync_folder,
    name_new_file,
    put_in_place,
    rename_held,
    remove_made,
};

// Error numbers of the fake's own; only their identity matters.
constexpr int no_space = 28;
constexpr int no_permission = 13;
constexpr int name_taken = 17;

// The folder `Users` lives in, in memory: names and their bytes, with the
// folders among them marked "<folder>".  Fails the `fail_at`-th call (from
// 0) of those above, when set, and the first call of `fail_call`.
class fake_folder final : public started_replacement {
public:
    fake_folder(folder_map& files, replacement_options options, bool created = false)
        : started_replacement{"Users", std::move(options)}, files_{files}
    {
        place_target("Users", created);
    }

    std::optional<int> fail_at;
    std::optional<call> fail_call;
    std::size_t longest = 255;
    bool unlistable = false;
    bool windows_rules = false;
    // What another run holds open, by name.
    std::vector<std::string> held_elsewhere;
    std::vector<call> calls;
    // Done once the old target is held, as another run might meanwhile.
    std::function<void()> once_held;

private:
    // Whether this call is the one to fail.
    bool fails(call c)
    {
        calls.push_back(c);
        const bool by_count = fail_at && *fail_at == static_cast<int>(calls.size()) - 1;
        const bool by_name = fail_call && *fail_call == c;
        if (by_name) {
            fail_call.reset();
        }
        return by_count || by_name;
    }
    static failure broken(exit_code code, const std::string& what)
    {
        return failure{code, what, "No space left on device", no_space};
    }

    void make_new_file() override
    {
        if (fails(call::make_new_file)) {
            throw broken(exit_code::cannot_create, ".");
        }
        files_[".Users.NEW00000"] = "";
        new_name_ = ".Users.NEW00000";
    }
    byte_writer& new_file_writer() override { return writer_; }
    kept_notes finish_new_file() override
    {
        if (fails(call::finish_new_file)) {
            throw broken(exit_code::io_error, "Users");
        }
        files_[new_name_] = std::string{reinterpret_cast<const char*>(writer_.contents.data()),
                                        writer_.contents.size()};
        return {};
    }
    int list_folder(std::vector<std::string>& names) override
    {
        if (fails(call::list_folder) || unlistable) {
            return no_permission;
        }
        names.clear();
        for (const auto& [name, bytes] : files_) {
            names.push_back(name);
        }
        return 0;
    }
    bool exists(const std::string& name) override { return files_.contains(name); }
    bool is_folder(const std::string& name) override
    {
        return files_.contains(name) && files_[name] == "<folder>";
    }
    name_fit fit_of(const std::string& name) override
    {
        if (windows_rules && name.find_first_of("<>:\"\\|?*") != std::string::npos) {
            return name_fit::bad_character;
        }
        return name.size() <= longest ? name_fit::fits : name_fit::too_long;
    }
    earlier_file look_at(const std::string& name) override
    {
        const bool held =
            name == new_name_ ||
            std::find(held_elsewhere.begin(), held_elsewhere.end(), name) != held_elsewhere.end();
        return held ? earlier_file::in_use : earlier_file::left;
    }
    [[nodiscard]] bool held_old_means_busy() const override { return windows_rules; }
    [[nodiscard]] std::string shown(const std::string& name) const override
    {
        return "board/" + name;
    }
    [[nodiscard]] std::string error_words(int error) const override
    {
        return "error " + std::to_string(error);
    }
    [[nodiscard]] int error_of(refusal kind) const override
    {
        return kind == refusal::name_taken ? name_taken : 100 + static_cast<int>(kind);
    }
    void hold_old(const backup_name& /*backup*/) override
    {
        if (fails(call::hold_old)) {
            throw broken(exit_code::cannot_create, "board/Users~");
        }
        files_[".Users~.OLD00000"] = files_["Users"];
        held_ = ".Users~.OLD00000";
        if (once_held) {
            once_held();
        }
    }
    // A Windows folder has nothing to sync: a flushed file's names are
    // durable.
    int sync_folder() override { return !windows_rules && fails(call::sync_folder) ? no_space : 0; }
    void name_new_file() override
    {
        if (fails(call::name_new_file)) {
            throw broken(exit_code::io_error, "Users");
        }
    }
    void put_in_place() override
    {
        if (fails(call::put_in_place)) {
            throw broken(exit_code::io_error, "Users");
        }
        files_["Users"] = files_[new_name_];
        files_.erase(new_name_);
        new_name_.clear();
    }
    int rename_held(const std::string& name, bool replace) override
    {
        if (fails(call::rename_held)) {
            return no_permission;
        }
        if (!replace && files_.contains(name)) {
            return name_taken;
        }
        files_[name] = files_[held_];
        files_.erase(held_);
        held_.clear();
        return 0;
    }
    std::string keep_held() override
    {
        files_[".Users~.kept.OLD00000"] = files_[held_];
        files_.erase(held_);
        held_.clear();
        return ".Users~.kept.OLD00000";
    }
    void finished() override {}
    int remove_made(bool remove_target, std::string& left) override
    {
        if (fails(call::remove_made)) {
            left = new_name_.empty() ? held_ : new_name_;
            return no_space;
        }
        if (remove_target) {
            files_.erase("Users");
        }
        files_.erase(new_name_);
        // The old file's hidden name goes with the replacement that made it.
        if (!held_.empty()) {
            files_.erase(held_);
        }
        return 0;
    }

    folder_map& files_;
    memory_writer writer_;
    std::string new_name_;
    std::string held_;
};

// A whole run as the one replacement drives it: start, the records, the
// commit, and the discard of a failed or trial one.
struct run_result {
    std::optional<failure> problem;
    bool renamed = false;
    std::string backup_path;
    std::optional<failure> left_behind;
};

run_result run(fake_folder& folder, bool dry_run = false)
{
    run_result result;
    try {
        folder.start();
    } catch (const failure& f) {
        result.problem = f;
        return result;
    }
    const std::string records = "NEW RECORDS";
    folder.writer().write({reinterpret_cast<const byte*>(records.data()), records.size()});
    const auto outcome = folder.commit();
    result.renamed = outcome.renamed;
    result.backup_path = outcome.backup_path;
    if (outcome.problem) {
        try {
            std::rethrow_exception(outcome.problem);
        } catch (const failure& f) {
            result.problem = f;
        }
    }
    if (outcome.problem || dry_run) {
        try {
            folder.discard();
        } catch (const failure& f) {
            result.left_behind = f;
        }
    }
    return result;
}

replacement_options simple_backup()
{
    replacement_options options;
    options.backup = backup_control::simple;
    return options;
}

const folder_map before{{"Users", "OLD"}, {"Users~", "EARLIER"}, {"user.bbs", "BOARD"}};

struct step_case {
    const char* name;
    call fails;
    // What the run ends with (none: it succeeds).
    std::optional<exit_code> code;
    std::string reason;
    bool renamed;
    folder_map after;
};

void PrintTo(const step_case& c, std::ostream* out)
{
    *out << c.name;
}

class fail_each_step : public ::testing::TestWithParam<step_case> {};

// Each call of a run with a simple backup fails in turn: the target is
// either as it was, with every earlier backup and no hidden file left, or
// replaced with the failure saying so and where the old contents are.
TEST_P(fail_each_step, as_it_must)
{
    const auto& c = GetParam();
    folder_map files = before;
    fake_folder folder{files, simple_backup()};
    folder.fail_call = c.fails;
    const auto result = run(folder);
    EXPECT_EQ(result.renamed, c.renamed);
    if (c.code) {
        ASSERT_TRUE(result.problem) << "the run did not fail";
        EXPECT_EQ(result.problem->code(), *c.code);
        EXPECT_EQ(result.problem->reason(), c.reason);
    } else {
        EXPECT_FALSE(result.problem) << result.problem->reason();
        EXPECT_EQ(result.backup_path, "board/Users~");
    }
    EXPECT_FALSE(result.left_behind);
    EXPECT_EQ(files, c.after);
}

const folder_map as_before = before;
const folder_map replaced{{"Users", "NEW RECORDS"}, {"Users~", "OLD"}, {"user.bbs", "BOARD"}};

INSTANTIATE_TEST_SUITE_P(
    steps, fail_each_step,
    ::testing::Values(
        step_case{"new_file_not_made", call::make_new_file, exit_code::cannot_create,
                  "No space left on device", false, as_before},
        step_case{"not_written_out", call::finish_new_file, exit_code::io_error,
                  "No space left on device", false, as_before},
        // A folder that cannot be listed hides earlier runs' files, and a
        // simple backup is looked up by its name.
        step_case{"folder_not_listed", call::list_folder, std::nullopt, "", true, replaced},
        step_case{"old_not_held", call::hold_old, exit_code::cannot_create,
                  "No space left on device", false, as_before},
        step_case{"folder_not_synced_before", call::sync_folder, exit_code::io_error,
                  "the folder could not be synced before the replacement: error 28", false,
                  as_before},
        step_case{"new_file_not_named", call::name_new_file, exit_code::io_error,
                  "No space left on device", false, as_before},
        step_case{"not_put_in_place", call::put_in_place, exit_code::io_error,
                  "No space left on device", false, as_before},
        step_case{"backup_not_named",
                  call::rename_held,
                  exit_code::cannot_create,
                  "replaced Users, but its backup could not be given this name: error 13; the "
                  "old Users is kept as board/.Users~.kept.OLD00000: to give it that name, " +
                      std::string{move_command} + "board/.Users~.kept.OLD00000 board/Users~",
                  true,
                  {{"Users", "NEW RECORDS"},
                   {"Users~", "EARLIER"},
                   {".Users~.kept.OLD00000", "OLD"},
                   {"user.bbs", "BOARD"}}}),
    [](const auto& case_info) { return std::string{case_info.param.name}; });

// The folder sync after the renames is the second sync: it fails the run,
// saying Users is replaced, with the backup named.
TEST(fail_each_step, folder_not_synced_after_the_renames)
{
    folder_map clean = before;
    fake_folder whole{clean, simple_backup()};
    ASSERT_FALSE(run(whole).problem);
    ASSERT_EQ(whole.calls.back(), call::sync_folder);

    folder_map files = before;
    fake_folder folder{files, simple_backup()};
    folder.fail_at = static_cast<int>(whole.calls.size()) - 1;
    const auto result = run(folder);
    ASSERT_TRUE(result.problem);
    EXPECT_TRUE(result.renamed);
    EXPECT_EQ(result.problem->code(), exit_code::io_error);
    EXPECT_EQ(result.problem->reason(), "replaced, but the folder could not be synced: error 28");
    EXPECT_FALSE(result.left_behind);
    EXPECT_EQ(files, replaced);
}

// Every call of a run fails in turn, counted rather than named, on each
// host's rules: whatever fails, no hidden file stays but the one that keeps
// the old target, and the old contents are always under some name.
TEST(fail_each_step, no_call_loses_the_old_contents)
{
    for (const bool windows_rules : {false, true}) {
        folder_map clean = before;
        fake_folder whole{clean, simple_backup()};
        whole.windows_rules = windows_rules;
        ASSERT_FALSE(run(whole).problem);
        const auto count = static_cast<int>(whole.calls.size());
        ASSERT_GE(count, windows_rules ? 9 : 11);
        for (int at = 0; at < count; ++at) {
            folder_map files = before;
            fake_folder folder{files, simple_backup()};
            folder.windows_rules = windows_rules;
            folder.fail_at = at;
            const auto result = run(folder);
            EXPECT_TRUE(result.problem ||
                        whole.calls[static_cast<std::size_t>(at)] == call::list_folder)
                << "call " << at;
            bool old_kept = false;
            for (const auto& [name, bytes] : files) {
                old_kept = old_kept || bytes == "OLD";
                if (name.starts_with(".")) {
                    EXPECT_EQ(name, ".Users~.kept.OLD00000") << "call " << at;
                }
            }
            EXPECT_TRUE(old_kept) << "call " << at;
            EXPECT_EQ(files.at("Users"), result.renamed ? "NEW RECORDS" : "OLD") << "call " << at;
            if (!result.renamed) {
                EXPECT_EQ(files.at("Users~"), "EARLIER") << "call " << at;
            }
        }
    }
}

// A numbered backup whose name the folder cannot hold falls back to the
// simple one, but never over an earlier simple backup: the run is refused
// before anything is made.
TEST(numbered_fallback, keeps_an_earlier_simple_backup)
{
    const std::string long_numbered = "Users.~" + std::string(247, '9') + "~";
    for (const auto control : {backup_control::numbered, backup_control::existing}) {
        folder_map files{{"Users", "OLD"}, {"Users~", "ORIGINAL"}, {long_numbered, "N"}};
        const auto start = files;
        replacement_options options;
        options.backup = control;
        fake_folder folder{files, options};
        const auto result = run(folder);
        ASSERT_TRUE(result.problem);
        EXPECT_EQ(result.problem->code(), exit_code::cannot_create);
        EXPECT_EQ(result.problem->object(), "Users");
        EXPECT_EQ(result.problem->reason(),
                  "cannot back it up: its next numbered backup's name would be longer than its "
                  "folder takes, and board/Users~, its backup's name then, already holds an "
                  "earlier one; move that file away, and run again");
        EXPECT_EQ(result.problem->system_error(), name_taken);
        EXPECT_FALSE(result.renamed);
        EXPECT_EQ(files, start);
        EXPECT_EQ(std::find(folder.calls.begin(), folder.calls.end(), call::make_new_file),
                  folder.calls.end())
            << "refused only once the new file was made";
    }
    // With no simple backup yet, the fallback takes the simple name.
    folder_map files{{"Users", "OLD"}, {long_numbered, "N"}};
    replacement_options options;
    options.backup = backup_control::numbered;
    fake_folder folder{files, options};
    const auto result = run(folder);
    EXPECT_FALSE(result.problem);
    EXPECT_EQ(result.backup_path, "board/Users~");
    EXPECT_EQ(files,
              (folder_map{{"Users", "NEW RECORDS"}, {"Users~", "OLD"}, {long_numbered, "N"}}));
}

struct name_case {
    const char* name;
    backup_control control;
    folder_map files;
    std::size_t longest = 255;
    bool unlistable = false;
    std::string suffix = "~";
    bool suffix_from_environment = false;
    bool windows_rules = false;
    // The backup's name, or the failure's words.
    std::string backup;
    std::optional<exit_code> code;
};

void PrintTo(const name_case& c, std::ostream* out)
{
    *out << c.name;
}

class backup_name_rules : public ::testing::TestWithParam<name_case> {};

TEST_P(backup_name_rules, hold)
{
    const auto& c = GetParam();
    folder_map files = c.files;
    replacement_options options;
    options.backup = c.control;
    options.backup_suffix = c.suffix;
    options.suffix_from_environment = c.suffix_from_environment;
    fake_folder folder{files, options};
    folder.longest = c.longest;
    folder.unlistable = c.unlistable;
    folder.windows_rules = c.windows_rules;
    const auto result = run(folder);
    if (c.code) {
        ASSERT_TRUE(result.problem);
        EXPECT_EQ(result.problem->code(), *c.code);
        EXPECT_EQ(result.problem->reason(), c.backup);
        EXPECT_FALSE(result.renamed);
        EXPECT_EQ(files, c.files);
    } else {
        ASSERT_FALSE(result.problem) << result.problem->reason();
        EXPECT_EQ(result.backup_path, c.backup);
        EXPECT_EQ(files.at(c.backup.substr(6)), "OLD");
    }
}

INSTANTIATE_TEST_SUITE_P(
    names, backup_name_rules,
    ::testing::Values(
        name_case{.name = "numbered_after_the_highest",
                  .control = backup_control::numbered,
                  .files = {{"Users", "OLD"}, {"Users.~9~", "9"}, {"Users.~10~", "10"}},
                  .backup = "board/Users.~11~"},
        name_case{.name = "existing_unnumbered_simple",
                  .control = backup_control::existing,
                  .files = {{"Users", "OLD"}, {"Users~", "E"}},
                  .backup = "board/Users~"},
        name_case{.name = "long_numbered_falls_back",
                  .control = backup_control::numbered,
                  .files = {{"Users", "OLD"}},
                  .longest = 8,
                  .backup = "board/Users~"},
        name_case{.name = "simple_too_long_is_refused",
                  .control = backup_control::simple,
                  .files = {{"Users", "OLD"}},
                  .longest = 5,
                  .backup = "its backup's name would be longer than its folder takes",
                  .code = exit_code::cannot_create},
        name_case{.name = "option_suffix_gives_way",
                  .control = backup_control::simple,
                  .files = {{"Users", "OLD"}},
                  .longest = 8,
                  .suffix = ".backup",
                  .backup = "board/Users~"},
        name_case{.name = "env_suffix_refused",
                  .control = backup_control::simple,
                  .files = {{"Users", "OLD"}},
                  .longest = 8,
                  .suffix = ".backup",
                  .suffix_from_environment = true,
                  .backup = "too long: Users with it is a name longer than its folder takes",
                  .code = exit_code::usage},
        name_case{.name = "kept_char_suffix_gives_way",
                  .control = backup_control::simple,
                  .files = {{"Users", "OLD"}},
                  .suffix = ".b?k",
                  .windows_rules = true,
                  .backup = "board/Users~"},
        name_case{.name = "kept_char_in_env_refused",
                  .control = backup_control::simple,
                  .files = {{"Users", "OLD"}},
                  .suffix = ".b?k",
                  .suffix_from_environment = true,
                  .windows_rules = true,
                  .backup = "holds a character no file name may hold",
                  .code = exit_code::usage},
        name_case{.name = "unlistable_simple_goes_on",
                  .control = backup_control::simple,
                  .files = {{"Users", "OLD"}, {"Users~", "E"}},
                  .unlistable = true,
                  .backup = "board/Users~"},
        name_case{.name = "unlistable_numbered_refused",
                  .control = backup_control::numbered,
                  .files = {{"Users", "OLD"}},
                  .unlistable = true,
                  .backup = "cannot list its folder to number the backup: error 13",
                  .code = exit_code::cannot_create},
        name_case{.name = "folder_in_the_way",
                  .control = backup_control::simple,
                  .files = {{"Users", "OLD"}, {"Users~", "<folder>"}},
                  .backup = "error 102",
                  .code = exit_code::cannot_create}),
    [](const auto& case_info) { return std::string{case_info.param.name}; });

// A numbered backup whose name is taken between the listing and the rename
// takes the next number.
TEST(backup_name_rules, numbered_name_taken_meanwhile_goes_on)
{
    folder_map files{{"Users", "OLD"}, {"Users.~1~", "1"}};
    replacement_options options;
    options.backup = backup_control::numbered;
    fake_folder folder{files, options};
    folder.once_held = [&files] { files["Users.~2~"] = "ANOTHER RUN"; };
    folder.start();
    ASSERT_FALSE(folder.commit().problem);
    EXPECT_EQ(files, (folder_map{{"Users", ""},
                                 {"Users.~1~", "1"},
                                 {"Users.~2~", "ANOTHER RUN"},
                                 {"Users.~3~", "OLD"}}));
}

// Earlier runs' hidden files: left, kept, or still in use; on a host whose
// new file cannot be held through the replace, an old target held by a
// run that is going stops this one.
TEST(earlier_runs, sorted_as_each_host_tells)
{
    const folder_map files_before{{"Users", "OLD"},
                                  {".Users.AAAA1111", "left"},
                                  {".Users~.BBBB2222", "held"},
                                  {".Users~.kept.CCCC3333", "kept"},
                                  {".Users.DDDD4444", "going"}};
    folder_map files = files_before;
    fake_folder posix{files, {}};
    posix.held_elsewhere = {".Users.DDDD4444", ".Users~.BBBB2222"};
    posix.start();
    EXPECT_EQ(posix.left_by_earlier_runs(), (std::vector<std::string>{"board/.Users.AAAA1111"}));
    EXPECT_EQ(posix.kept_by_earlier_runs(),
              (std::vector<std::string>{"board/.Users~.kept.CCCC3333"}));
    posix.discard();

    files = files_before;
    fake_folder windows{files, {}};
    windows.windows_rules = true;
    windows.held_elsewhere = {".Users~.BBBB2222"};
    try {
        windows.start();
        ADD_FAILURE() << "a held old target did not stop the run";
    } catch (const failure& f) {
        EXPECT_EQ(f.code(), exit_code::busy);
        EXPECT_EQ(f.reason(), in_use_reason);
    }
}

// A trial does everything but the renames, and leaves the folder as it was,
// without the Users its open created.
TEST(trial, leaves_the_folder_as_it_was)
{
    folder_map files{{"Users", "OLD"}, {"Users~", "E"}};
    fake_folder folder{files, [] {
                           auto options = simple_backup();
                           options.dry_run = true;
                           return options;
                       }()};
    const auto result = run(folder, true);
    EXPECT_FALSE(result.problem);
    EXPECT_FALSE(result.renamed);
    EXPECT_EQ(result.backup_path, "board/Users~");
    EXPECT_EQ(files, (folder_map{{"Users", "OLD"}, {"Users~", "E"}}));

    folder_map created{{"Users", ""}};
    auto options = simple_backup();
    options.dry_run = true;
    fake_folder made{created, options, true};
    EXPECT_FALSE(run(made, true).problem);
    EXPECT_TRUE(created.empty());
}

// A new file that cannot be removed is said, once, naming it.
TEST(trial, a_file_left_behind_is_said_once)
{
    folder_map files{{"Users", "OLD"}};
    fake_folder folder{files, {}};
    folder.fail_call = call::put_in_place;
    folder.start();
    ASSERT_TRUE(folder.commit().problem);
    folder.fail_call = call::remove_made;
    try {
        folder.discard();
        ADD_FAILURE() << "the removal did not fail";
    } catch (const failure& f) {
        EXPECT_EQ(f.code(), exit_code::io_error);
        EXPECT_EQ(f.object(), "board/.Users.NEW00000");
        EXPECT_EQ(f.reason(), "the temporary file could not be removed: error 28");
    }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
void writer_before_start()
{
    folder_map files{{"Users", "OLD"}};
    fake_folder folder{files, {}};
    static_cast<void>(folder.writer());
}

void commit_twice()
{
    folder_map files{{"Users", "OLD"}};
    fake_folder folder{files, {}};
    folder.start();
    static_cast<void>(folder.commit());
    static_cast<void>(folder.commit());
}

void discard_twice()
{
    folder_map files{{"Users", "OLD"}};
    fake_folder folder{files, {}};
    folder.start();
    folder.discard();
    folder.discard();
}

// A call out of order stops the program before it touches the folder.
TEST(states, a_call_out_of_order_stops_the_program)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(writer_before_start(), "");
    EXPECT_DEATH(commit_twice(), "");
    EXPECT_DEATH(discard_twice(), "");
}
#endif

}  // namespace
}  // namespace t2w::host
