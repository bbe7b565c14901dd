#include "host/posix/directory.hpp"

#include "host/common/folder_names.hpp"
#include "host/posix/account_names.hpp"
#include "safe_text.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t2w::host {
namespace {

// As many links as the system itself follows in one lookup.
constexpr int max_links = 40;

// Opens a folder for syncing, or, when it is not readable, only for looking
// up names in it.
int open_folder(int at, const std::string& path, place_in_folder& place)
{
    unique_file fd{::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!fd && errno == EACCES) {
        const int error = errno;
        fd = unique_file{::openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
        place.sync_error = error;
    } else {
        place.sync_error = 0;
    }
    if (!fd) {
        return errno;
    }
    place.folder = std::move(fd);
    return 0;
}

// The text of the symbolic link `name` in `folder`, or an errno value.
int read_link(int folder, const std::string& name, std::string& text)
{
    std::vector<char> buffer(256);
    for (;;) {
        const auto got = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
        if (got < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(got) < buffer.size()) {
            text.assign(buffer.data(), static_cast<std::size_t>(got));
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Whether the symbolic link `place.name` in `place.folder` may be followed.
// A run replaces the file a link leads to, so the link directs where the
// records go.  It is followed only where its owner could have put the
// file there anyway: the user running the converter, or the owner of the
// folder the link stands in.  A link planted by anyone else (a second user
// with write access to the board's folder) is refused, in every folder, as
// the kernel refuses such links in sticky world-writable ones.  Returns
// the failure that refuses it, naming the link, its owner and the way out;
// a link that cannot be looked at is left to the lookup that follows it.
std::optional<failure> refused_link(const place_in_folder& place)
{
    struct stat link {};
    struct stat folder {};
    if (::fstatat(place.folder.get(), place.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(link.st_mode) || ::fstat(place.folder.get(), &folder) != 0) {
        return std::nullopt;
    }
    if (link.st_uid == ::geteuid() || link.st_uid == folder.st_uid) {
        return std::nullopt;
    }
    const auto shown = joined_path(place.folder_shown, place.name);
    const auto owner = user_name(link.st_uid);
    return failure{exit_code::cannot_create, shown,
                   "is a symbolic link owned by " + owner +
                       ", who is neither the user running this nor the owner of its folder: "
                       "it is not followed, and nothing is written (see ls -l " +
                       shown_as_typed(shown) + "; remove the link, or run as " + owner + ")"};
}

// One step of the lookup: enters the folder part of `rest` (from the
// current directory on the first step, from the folder that holds the link
// on later ones) and takes its last component as the name.  Returns an errno
// value or 0.
int enter_step(const std::string& rest, bool first, place_in_folder& place)
{
    auto parts = split_path(rest);
    if (!parts) {
        return EISDIR;
    }
    if (parts->names_folder || first) {
        const int at = first ? AT_FDCWD : place.folder.get();
        place_in_folder next;
        if (const int error = open_folder(at, parts->folder, next); error != 0) {
            return error;
        }
        place.folder = std::move(next.folder);
        place.sync_error = next.sync_error;
        if (parts->names_folder) {
            place.folder_shown = joined_path(place.folder_shown, parts->folder);
        }
    }
    place.name = std::move(parts->name);
    return 0;
}

}  // namespace

int locate_file(const std::string& path, place_in_folder& place, std::optional<failure>& refused)
{
    std::string rest = path;
    for (int links = 0;; ++links) {
        if (rest.empty()) {
            return ENOENT;
        }
        if (const int error = enter_step(rest, links == 0, place); error != 0) {
            return error;
        }
        std::string text;
        const int error = read_link(place.folder.get(), place.name, text);
        if (error == EINVAL || error == ENOENT) {
            // Not a link, or nothing yet: the file is (or will be) here.
            return 0;
        }
        if (error != 0) {
            return error;
        }
        if ((refused = refused_link(place))) {
            return EPERM;
        }
        if (links == max_links) {
            return ELOOP;
        }
        rest = std::move(text);
    }
}

}  // namespace t2w::host
