// The failures that every host meets and says the same way; each body
// gives the system's error and its words.
#pragma once

#include "failure.hpp"

#include <string>
#include <string_view>

namespace t2w::host {

// The failure to change to `directory` (-C), for the system error `error`,
// said as `why`.
inline failure cannot_change_to(const std::string& directory, const std::string& why, int error)
{
    return failure{exit_code::no_input, directory, "cannot change to this directory: " + why,
                   error};
}

// The failure of `name`, open, that is not a regular file.
inline failure not_regular(exit_code code, const std::string& name)
{
    return failure{code, name, "not a regular file"};
}

// The failure to make the new file in the folder shown as `folder` (empty
// for the current directory, which is shown as ".").
inline failure cannot_make_temporary(const std::string& folder, const std::string& why, int error)
{
    return failure{exit_code::cannot_create, folder.empty() ? std::string{"."} : folder,
                   "cannot create a temporary file in this folder: " + why, error};
}

// The failure to arm the temporary file `name`, removed, when the
// handlers (as the host calls them) have no room for one more name.
inline failure no_room_to_arm(const std::string& name, std::string_view handlers)
{
    return failure{exit_code::internal_error, name,
                   "no room is left to name this temporary file for removal by the " +
                       std::string{handlers} + "; it is removed"};
}

}  // namespace t2w::host
