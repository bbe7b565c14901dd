// The replacement of a target, written once for every host: its states, the
// backup's name and its fallbacks, the suffix checks, the sorting of earlier
// runs' hidden files, the order of the syncs and renames of a commit, and
// the words of every failure they meet.  Each host gives only the calls on
// its own files and folders (the `folder` part of `started_replacement`),
// in its body's replacement.cpp.
//
// The states of a started replacement, and the calls that move it on:
//
//   made --start--> started --commit--> committed --discard--> discarded
//                      |                                          ^
//                      +-----------------discard------------------+
//
//   made       the host's body holds the target; nothing is made beside it.
//   started    the new file exists and takes the records (`writer`); the
//              hidden files of earlier runs are sorted.
//   committed  `commit` has run: it says in its outcome what it did, also
//              when it failed; the new file is in place when it renamed.
//   discarded  what the replacement made and did not put in place is gone.
//
// A call in any other state is a bug in the caller: it stops the program
// at once, in every build, before anything more is done to the folder.
#pragma once

#include "host/replacement.hpp"

#include <array>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace t2w::host {

// The words of a target that another process holds.
inline constexpr std::string_view in_use_reason =
    "in use by another process (another conversion, or the board)";

// Opens and holds the target `name` as `replace_file` tells; the file is
// the host's own kind of `held_target`.
opened<std::unique_ptr<held_target>> open_target(const std::string& name);

// What `open_target` gives back when it cannot open the target: the
// failure `problem`; or, for a target another process holds, the failure
// that says so, quoting the system error `error`.
opened<std::unique_ptr<held_target>> not_opened(failure problem);
opened<std::unique_ptr<held_target>> in_use(const std::string& name, int error);

// Removes the target that the open of `target` created, empty, when a
// trial ends before its replacement could start: the folder is then as it
// was.  Nothing is said of a name that cannot be removed.
void remove_created_target(held_target& target);

// Whether a folder takes a name as one file name.
enum class name_fit {
    fits,
    too_long,       // longer than the folder's longest name
    bad_character,  // a character the host keeps for paths or streams
};

// What an earlier run's hidden file beside the target is to this run.
enum class earlier_file {
    left,    // left behind: killed, or kept for its backup
    in_use,  // made by this run, or by a run that is still going
};

// The host's system error behind each refusal that the policy makes itself.
enum class refusal {
    name_too_long,      // a name longer than the folder takes
    name_not_allowed,   // a name holding a character the folder refuses
    folder_in_the_way,  // a folder where the backup would go
    name_taken,         // a name taken that the backup must not replace
    in_use,             // a run that is still going holds the old target
};
inline constexpr std::size_t refusal_kinds = 5;
static_assert(static_cast<std::size_t>(refusal::in_use) + 1 == refusal_kinds);
// A host's system errors for the refusals, in the order of `refusal`.
using refusal_errors = std::array<int, refusal_kinds>;

// What a commit did, whether or not it failed.
struct commit_outcome {
    // The new file took the target's name: the target is replaced.
    bool renamed = false;
    // What stopped it; null when it did all it should.
    std::exception_ptr problem;
    // Where the old contents went (in a trial, would have gone); empty when
    // they were not kept.
    std::string backup_path;
    bool backup_replaced_another = false;
    // When the target's owner could not be kept on the new file, what to
    // warn of; and what of its extended attributes could not be.
    std::string ownership_note;
    std::vector<std::string> attribute_notes;
};

// What the new file could not be given of the old one's: its owner, its
// extended attributes (see `replacement_outcome`).
struct kept_notes {
    // The owner the old file had and the one the new file has instead, in
    // the host's words; both empty where the owner was kept.
    std::string owner_was;
    std::string owner_now;
    std::vector<std::string> attributes;
};

// A replacement in the making.  The host's body derives from it and gives
// the calls below; every decision is made here.
class started_replacement {
public:
    started_replacement(const started_replacement&) = delete;
    started_replacement& operator=(const started_replacement&) = delete;
    virtual ~started_replacement() = default;

    // made to started: settles the backup suffix, makes the new file and
    // sorts the hidden files of earlier runs.  Throws `failure`:
    // `exit_code::cannot_create`, `exit_code::busy`, or `exit_code::usage`
    // for a SIMPLE_BACKUP_SUFFIX the folder cannot take.
    void start();
    // Where the records go (started only).
    [[nodiscard]] byte_writer& writer();
    // started to committed: makes the written bytes the target's contents,
    // durably, with the backup asked for; in a trial, everything but the
    // renames.  Throws nothing: what stopped it is in the outcome.
    [[nodiscard]] commit_outcome commit();
    // started or committed to discarded: removes the new file where it was
    // not put in place, and in a trial the target this run's open created.
    // Throws `failure` (`exit_code::io_error`) naming the file left behind.
    void discard();

    // The file replaced, as the operator reaches it from the current
    // directory.
    [[nodiscard]] const std::string& target_path() const { return target_path_; }
    // See `replacement_outcome::room` (started, before it is discarded).
    [[nodiscard]] std::optional<new_file_room> room() const { return room_of_new_file(); }
    // See `replacement_steps::found_earlier` (once started).
    [[nodiscard]] const std::vector<std::string>& left_by_earlier_runs() const { return left_; }
    [[nodiscard]] const std::vector<std::string>& kept_by_earlier_runs() const { return kept_; }
    // The names in the target's folder, "." and ".." left out, and one of
    // them as the operator reaches it.
    [[nodiscard]] int names_beside(std::vector<std::string>& names) { return listed(names); }
    [[nodiscard]] std::string shown_beside(const std::string& name) const { return shown(name); }
    // The target's name in its folder.
    [[nodiscard]] const std::string& name_in_folder() const { return name_in_folder_; }

protected:
    // For the target the operator named `shown`, which the body holds.
    started_replacement(std::string shown, replacement_options options);
    // Called by the body's constructor once it knows where the target is:
    // its name in its folder, and whether this run's open made it.
    void place_target(std::string name_in_folder, bool created);
    [[nodiscard]] const std::string& shown_name() const { return name_; }

private:
    enum class state { made, started, committed, discarded };
    // Stops the program unless the replacement is in one of `allowed`.
    void require(std::initializer_list<state> allowed) const;

    // The names `list_folder` gives, "." and ".." left out.
    [[nodiscard]] int listed(std::vector<std::string>& names);
    void settle_simple_suffix();
    void refuse_numbered_fallback();
    void sort_earlier_files(const std::vector<std::string>& names);
    [[nodiscard]] std::optional<backup_name> backup_to_make();
    void commit_steps(commit_outcome& outcome);
    [[nodiscard]] failure refused(exit_code code, std::string object, std::string why,
                                  refusal kind) const;

    // The host's calls on its folder and files.  Each throws `failure`
    // only where it says so; the others return a system error or 0.
    //
    // Makes the new file beside the target, held against other runs.
    // Throws.
    virtual void make_new_file() = 0;
    [[nodiscard]] virtual byte_writer& new_file_writer() = 0;
    // Writes out what is buffered, gives the new file the target's owner,
    // permission bits and extended attributes where the host keeps them,
    // and syncs it.  Returns what could not be kept.  Throws.
    virtual kept_notes finish_new_file() = 0;
    // The names in the target's folder as the system lists them, into
    // `names`, which is empty.
    virtual int list_folder(std::vector<std::string>& names) = 0;
    // Whether a file (of any kind) or a folder has the name.
    [[nodiscard]] virtual bool exists(const std::string& name) = 0;
    [[nodiscard]] virtual bool is_folder(const std::string& name) = 0;
    [[nodiscard]] virtual name_fit fit_of(const std::string& name) = 0;
    [[nodiscard]] virtual earlier_file look_at(const std::string& name) = 0;
    // Whether an old target held under its hidden name by a run that is
    // still going means that run has replaced it and not yet named its
    // backup, with its new file not held yet: this run then stops as for a
    // held target.  Where the new file is held before it takes the name,
    // the run that holds the old one holds the target too.
    [[nodiscard]] virtual bool held_old_means_busy() const = 0;
    // `name` in the target's folder, as the operator reaches it.
    [[nodiscard]] virtual std::string shown(const std::string& name) const = 0;
    [[nodiscard]] virtual std::string error_words(int error) const = 0;
    [[nodiscard]] virtual int error_of(refusal kind) const = 0;
    // Gives the old target a hidden second name, to become `backup`.
    // Throws, naming the backup.  The hidden name becomes the backup's only
    // once the new file is in place (`rename_held`): a run that fails
    // before then leaves the target and every earlier backup as they were.
    // A hard link costs no copy and cannot lose the old bytes, as putting
    // the new file in place only takes the first name away from them;
    // where the folder refuses hard links, a synced copy takes its place.
    // The hidden name is made as every temporary name is, and until it is
    // given the backup's name the handlers and a run that fails remove it.
    virtual void hold_old(const backup_name& backup) = 0;
    // Makes the names in the folder durable.
    virtual int sync_folder() = 0;
    // Names the new file, when it is not named yet, before the target is
    // replaced.  Throws.
    virtual void name_new_file() = 0;
    // Puts the new file in place of the target.  Throws; the target is then
    // as it was.
    virtual void put_in_place() = 0;
    // Renames the held old file to `name`, replacing a file there when
    // `replace`; returns the error, `error_of(refusal::name_taken)` where a
    // name not to be replaced is taken.
    virtual int rename_held(const std::string& name, bool replace) = 0;
    // The held old file stays, no longer removed, named for what it holds
    // where it can be; returns the name it has.
    virtual std::string keep_held() = 0;
    // The replacement is made: lets go of what it held.
    virtual void finished() = 0;
    // What the new file holds and the room its file system has for it,
    // read from the new file; nothing where the host cannot tell.
    [[nodiscard]] virtual std::optional<new_file_room> room_of_new_file() const
    {
        return std::nullopt;
    }
    // Removes what the replacement made and did not put in place, and the
    // created target when `remove_target`.  Returns the error of a name
    // that could not be removed, with that name in `left`.
    virtual int remove_made(bool remove_target, std::string& left) = 0;

    std::string name_;
    replacement_options options_;
    std::string name_in_folder_;
    bool created_ = false;
    std::string target_path_;
    std::vector<std::string> left_;
    std::vector<std::string> kept_;
    state state_ = state::made;
};

// The host's body for the replacement of the file `target` (from
// `open_target`) holds, shown as `name`, in the made state.  Throws
// `failure` (`exit_code::cannot_create`).
std::unique_ptr<started_replacement> make_replacement(std::unique_ptr<held_target> target,
                                                      const std::string& name,
                                                      const replacement_options& options);

}  // namespace t2w::host
