/*
 * Compares the owner of a link with the effective user and with the owner of its folder, and words
 * the refusal when neither matches.
 */
#include "host/posix/link_owner.hpp"

#include "host/posix/account_names.hpp"
#include "safe_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t2w::host {

std::optional<failure> refused_link(const place_in_folder& place)
{
    struct stat link {};
    struct stat folder {};
    // AT_SYMLINK_NOFOLLOW gives the status of the link itself; following it would show the
    // target's owner, and S_ISLNK would never hold.
    if (::fstatat(place.folder.get(), place.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(link.st_mode) || ::fstat(place.folder.get(), &folder) != 0) {
        return std::nullopt;
    }
    if (link.st_uid == ::geteuid() || link.st_uid == folder.st_uid) {
        return std::nullopt;
    }
    const auto shown = shown_in_folder(place, place.name);
    const auto owner = user_name(link.st_uid);
    return failure{exit_code::cannot_create, shown,
                   "is a symbolic link owned by " + owner +
                       ", who is neither the user running this nor the owner of its folder: "
                       "it is not followed, and nothing is written (see ls -l " +
                       shown_as_typed(shown) + "; remove the link, or run as " + owner + ")"};
}

}  // namespace t2w::host
