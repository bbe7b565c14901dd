/*
 * Turns a failure's cause and what became of Users into the text that ends an error report. The
 * fixed tables are indexed by the numeric value of the cause, and compile-time checks test them,
 * so the lookups at run time do without checks of their own. A report is built in layers:
 * `failure_line` puts the program and object before `reason_with_closing`, which joins the reason,
 * `fate_words` and `remedy_words`; the last of these extends the text in which `remedy_of` has
 * filled the command slots. Nothing is kept between calls.
 */
#include "failure_words.hpp"

#include "safe_text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace t2w {
namespace {

struct remedy_row {
    // Read only by `table_in_order`; the lookup goes by the row's position.
    failure_cause cause;
    // Empty when the cause has no remedy, which the closing words then leave out.
    std::string_view words;
};

// Each says what to do; the closing words add that the run can then be
// made again where nothing was lost by the failure that it would have to
// make up for.  A command is named by its slot ("{move} Users Users.fifo"),
// which the host's own spelling fills.
constexpr std::array<remedy_row, 19> remedy_table{{
    {failure_cause::none, ""},
    {failure_cause::no_space, "free space on its file system (or have the quota raised)"},
    {failure_cause::file_size_limit, "{size_limit}"},
    {failure_cause::no_permission,
     "give the user who runs the converter the right to write the file and its folder "
     "({file_rights}), or run it as the board's owner"},
    {failure_cause::not_permitted,
     "look for the immutable or append-only attribute (lsattr -d Users .) and clear it as root "
     "(chattr -i -a Users, or chattr -i -a . for the folder)"},
    {failure_cause::no_read_permission,
     "give the user who runs it the right to read the file and search its folder "
     "({file_rights})"},
    {failure_cause::read_only_media,
     "the file system is read-only: remount it for writing, or convert in a copy of the board"},
    {failure_cause::access_denied,
     "clear the file's read-only attribute (attrib -r Users) or give the user the right to write "
     "the folder"},
    {failure_cause::in_use, "stop the board (or let the other conversion end)"},
    {failure_cause::users_as_source,
     "keep it under its own name ({move} user.bbs Users.wendrith) and put the Tolvar user file "
     "in the folder as user.bbs"},
    {failure_cause::swapped_files,
     "Users reads as a Tolvar user file, so give each file the other's name ({move} user.bbs "
     "Users.wendrith && {move} Users user.bbs)"},
    {failure_cause::no_reader,
     "Users is a FIFO or a device, not a file: move it out of the way ({move} Users Users.fifo)"},
    {failure_cause::suffix_too_long,
     "{unset}SIMPLE_BACKUP_SUFFIX{/unset} or make it shorter (or give the suffix with -S)"},
    {failure_cause::dangling_link,
     "create the folder the link leads to ({make_folders}), or remove the link ({remove} Users)"},
    {failure_cause::io_error, "check the disk and the system log (dmesg) for errors of its device"},
    {failure_cause::target_is_folder,
     "Users is a folder, not a file: move it out of the way ({move} Users Users.folder)"},
    {failure_cause::source_is_folder,
     "user.bbs is a folder, not a file: put the Tolvar user file in its place, or convert in the "
     "folder that holds it (-C DIR)"},
    {failure_cause::same_file,
     "Users is another name (a link) for user.bbs: remove that name ({remove} Users), which "
     "leaves "
     "user.bbs as it is"},
    {failure_cause::not_found, ""},
}};

// `remedy_of` uses the cause's value as an index, so row i has to hold the cause whose value is i.
// A row left out of the initializer leaves a value-initialized one at the end, whose cause is
// `none` (0), and that fails here too. A new cause needs its row and its entry in `cause_keys` at
// the same position.
constexpr bool table_in_order()
{
    for (std::size_t i = 0; i < remedy_table.size(); ++i) {
        if (static_cast<std::size_t>(remedy_table[i].cause) != i) {
            return false;
        }
    }
    return true;
}
static_assert(table_in_order(), "one row per cause, in the order of the enumeration");

// The slots a remedy names a command by, and the command of the host's
// shell that fills each.
struct command_slot {
    std::string_view slot;
    // A pointer to member, so that the table can be a compile-time constant while the command
    // itself comes from the `shell_commands` of each call.
    std::string_view shell_commands::*command;
};
constexpr std::array<command_slot, 8> command_slots{{
    {"{move}", &shell_commands::move},
    {"{copy}", &shell_commands::copy},
    {"{remove}", &shell_commands::remove},
    {"{make_folders}", &shell_commands::make_folders},
    {"{file_rights}", &shell_commands::file_rights},
    {"{size_limit}", &shell_commands::size_limit},
    {"{unset}", &shell_commands::unset_before},
    {"{/unset}", &shell_commands::unset_after},
}};

// The slot that `words` opens with at `at`, or nullptr.
constexpr const command_slot* slot_at(std::string_view words, std::size_t at)
{
    // The order of the slots does not matter: each ends in its only '}', so none is the beginning
    // of another. `at` must not lie past the end of `words`, or `substr` throws; the callers pass
    // positions that `find` returned.
    for (const auto& slot : command_slots) {
        if (words.substr(at).starts_with(slot.slot)) {
            return &slot;
        }
    }
    return nullptr;
}

// Every '{' of a remedy opens a slot there is a command for.
constexpr bool every_slot_known()
{
    for (const auto& row : remedy_table) {
        for (std::size_t at = row.words.find('{'); at != std::string_view::npos;
             at = row.words.find('{', at + 1)) {
            // This is what lets `remedy_of` use the result of `slot_at` without testing it for
            // nullptr. A misspelled slot in a remedy stops the build, and a remedy cannot contain
            // a '{' meant as plain text.
            if (slot_at(row.words, at) == nullptr) {
                return false;
            }
        }
    }
    return true;
}
static_assert(every_slot_known(), "each command of a remedy is named by a slot of the table");

// The causes' names, in the order of the enumeration.
constexpr std::array<std::string_view, remedy_table.size()> cause_keys{
    "none",
    "no_space",
    "file_size_limit",
    "no_permission",
    "not_permitted",
    "no_read_permission",
    "read_only_media",
    "access_denied",
    "in_use",
    "users_as_source",
    "swapped_files",
    "no_reader",
    "suffix_too_long",
    "dangling_link",
    "io_error",
    "target_is_folder",
    "source_is_folder",
    "same_file",
    "not_found",
};

// The array takes its size from `remedy_table`, so a name too few leaves an empty one at the end,
// which is caught here. The order of the names is not tested and has to be kept by hand.
static_assert(std::all_of(cause_keys.begin(), cause_keys.end(),
                          [](std::string_view key) { return !key.empty(); }),
              "one name per cause");

}  // namespace

std::string_view cause_key(failure_cause cause)
{
    return cause_keys[static_cast<std::size_t>(cause)];
}

std::string_view fate_words(users_fate fate)
{
    switch (fate) {
    case users_fate::untouched:
        return "Users is left as it was";
    case users_fate::empty_created:
        return "an empty Users was created, where there was none";
    case users_fate::none_in_trial:
        return "no Users was created (a real run would have left an empty one)";
    case users_fate::replaced:
    // For both of these the result is empty, and `reason_with_closing` then adds neither the words
    // nor their "; ".
    case users_fate::not_written:
        break;
    }
    return {};
}

std::string remedy_of(failure_cause cause, const shell_commands& commands)
{
    const auto words = remedy_table[static_cast<std::size_t>(cause)].words;
    std::string text;
    // `done` is the end of the part of `words` already copied or replaced. For `suffix_too_long`,
    // "{unset}" at 0 becomes `unset_before` and `done` is 7; the next '{' is at 27, so the 20
    // characters of the variable's name are copied, `unset_after` follows, and `done` is 35, where
    // the rest begins.
    std::size_t done = 0;
    // The search runs over the remedy and not over the text being built, so a '{' inside a command
    // is never taken for a slot.
    for (auto at = words.find('{'); at != std::string_view::npos; at = words.find('{', done)) {
        const auto* slot = slot_at(words, at);
        text.append(words.substr(done, at - done)).append(commands.*(slot->command));
        done = at + slot->slot.size();
    }
    return text.append(words.substr(done));
}

std::string remedy_words(failure_cause cause, users_fate fate, const shell_commands& commands)
{
    std::string text = remedy_of(cause, commands);
    // Once Users is replaced, a second run would convert over what the
    // first one left.
    if (!text.empty() && fate != users_fate::replaced) {
        text.append(", then run again");
    }
    return text;
}

// The cause is the one passed in; `f.cause()` is not consulted, so the caller settles it first.
// With the reason "R", `in_use` and `untouched`, the result is "R; Users is left as it was; stop
// the board (or let the other conversion end), then run again"; with `none` and `replaced` it is
// "R" alone.
std::string reason_with_closing(const failure& f, failure_cause cause, users_fate fate,
                                const shell_commands& commands)
{
    std::string text = f.reason();
    if (const auto words = fate_words(fate); !words.empty()) {
        text.append("; ").append(words);
    }
    if (const auto remedy = remedy_words(cause, fate, commands); !remedy.empty()) {
        text.append("; ").append(remedy);
    }
    return text;
}

std::string failure_line(std::string_view program, const failure& f, failure_cause cause,
                         users_fate fate, const shell_commands& commands)
{
    return std::string{program} + ": " + shown_as_typed(f.object()) + ": " +
           reason_with_closing(f, cause, fate, commands);
}

}  // namespace t2w
