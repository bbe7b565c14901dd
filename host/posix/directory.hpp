// The folder a file lives in, held open, on a POSIX host.
//
// Everything the replacement of a file does happens relative to the open
// folder, never through a path built from it: no path length limit, no
// need to search the folder's parents again, and a folder moved or renamed
// during the run is still the one written to.
#pragma once

#include "failure.hpp"
#include "host/common/descriptors.hpp"

#include <optional>
#include <string>

namespace t2w::host {

// An open folder and the name of one file in it.
struct place_in_folder {
    unique_file folder;
    // The file's name in the folder: one path component.
    std::string name;
    // How the folder was reached from the current directory, for messages
    // only ("" for the current directory itself).
    std::string folder_shown;
    // Why the folder cannot be synced, when it could only be opened for
    // looking up names (it is not readable): an errno value, or 0.
    int sync_error = 0;
};

// The place of the file that `path` leads to through any symbolic links,
// which need not exist yet.  A link is followed as the system would follow
// it, relative to the folder that holds it.  Returns the errno value of
// the failure, or 0.  A link whose owner may not direct the run (neither
// the user running it nor the owner of the link's folder) is not
// followed: EPERM, with the failure in `refused`.
int locate_file(const std::string& path, place_in_folder& place, std::optional<failure>& refused);

}  // namespace t2w::host
