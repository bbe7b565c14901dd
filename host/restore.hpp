// Putting a backup of `Users` back in its place.
//
// A restore is a replacement (replacement.hpp) whose new contents are a
// backup beside the target: the backup named, else the newest one there
// (see `newest_backup` in backup_names.hpp).  It takes the same locks and
// syncs as a conversion, and the target it replaces is always kept as its
// next numbered backup, so that a restore can itself be undone.  The
// backup stays as it is: nothing in the folder is lost.
#pragma once

#include "host/replacement.hpp"

#include <functional>
#include <string>

namespace t2w::host {

struct restore_steps {
    // As the replacement's steps of the same names.
    std::function<void(const held_target& target)> check;
    std::function<void(const std::vector<std::string>& left, const std::vector<std::string>& kept)>
        found_earlier;
};

struct restore_outcome {
    replacement_outcome replacement;
    // The backup put back (in a trial, that would be), as the operator
    // reaches it from the current directory; empty when none was chosen.
    std::string source_path;
};

// Puts the backup `named` (a path from the current directory; empty for
// the newest beside the target) in place of the file `name`, as above; in
// a trial (`dry_run`) everything but the renames.  The backup is refused,
// and nothing changed, when it is not whole Wendrith records
// (`exit_code::data_error`) or is the target itself (`exit_code::usage`);
// a folder with no backup is `exit_code::no_input`.  A restore that fails
// leaves no Users where there was none.
restore_outcome restore_backup(const std::string& name, const std::string& named, bool dry_run,
                               const restore_steps& steps);

}  // namespace t2w::host
