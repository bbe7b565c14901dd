// What each host's body gives the one order of a replacement's steps
// (replacement.cpp in this folder, the same on every host).
#pragma once

#include "host/replacement.hpp"

#include <memory>
#include <string>
#include <vector>

namespace t2w::host {

// The words of a target that another process holds.
inline constexpr std::string_view in_use_reason =
    "in use by another process (another conversion, or the board)";

// Opens and holds the target `name` as `replace_file` tells; the file is
// the host's own kind of `held_target`.
opened<std::unique_ptr<held_target>> open_target(const std::string& name);

// Removes the target that the open of `target` created, empty, when a
// trial ends before its replacement could start: the folder is then as it
// was.  Nothing is said of a name that cannot be removed.
void remove_created_target(held_target& target);

// A replacement once its temporary file is made: written, then committed
// or given up.  What it finds and decides on the way, it keeps here.
class started_replacement {
public:
    started_replacement() = default;
    started_replacement(const started_replacement&) = delete;
    started_replacement& operator=(const started_replacement&) = delete;
    virtual ~started_replacement() = default;

    // Where the records go.
    [[nodiscard]] virtual byte_writer& writer() = 0;
    // Makes the written bytes the target's contents, durably; in a trial,
    // everything but the rename.
    virtual void commit() = 0;
    // Gives up a replacement that is not committed, or ends a trial:
    // removes the temporary file now (and in a trial the target the open
    // created).  Throws `failure` (`exit_code::io_error`) naming the file
    // left behind when it cannot be removed.
    virtual void discard() = 0;

    // See `replacement_outcome` and `replacement_steps::found_earlier`.
    std::string ownership_note;
    std::vector<std::string> attribute_notes;
    std::string target_path;
    std::string backup_path;
    bool backup_replaced_another = false;
    std::vector<std::string> left_by_earlier_runs;
    std::vector<std::string> kept_by_earlier_runs;
};

// Starts the replacement of the file `target` (from `open_target`) holds,
// shown as `name`: makes the temporary file and notes the hidden files of
// earlier runs.  Throws `failure`: `exit_code::cannot_create`, or
// `exit_code::usage` for a SIMPLE_BACKUP_SUFFIX too long for the folder.
std::unique_ptr<started_replacement> start_replacement(std::unique_ptr<held_target> target,
                                                       const std::string& name,
                                                       const replacement_options& options);

}  // namespace t2w::host
