#include "host/posix/replacement.hpp"

#include "host/common/attribute_rules.hpp"
#include "host/common/descriptors.hpp"
#include "host/common/read_whole.hpp"
#include "host/posix/account_names.hpp"

#include <cerrno>
#include <cstdint>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace t2w::host {
namespace {

// The names of the users and groups in an access control list's entries.
std::string account_name(bool is_user, std::uint32_t id)
{
    return is_user ? user_name(static_cast<uid_t>(id)) : group_name(static_cast<gid_t>(id));
}

// A new file that could not take the access control list `list` grants no
// one more than the old file did (see mode_without_list).
void narrow_to_owning_group(int fd, const std::vector<byte>& list)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return;
    }
    if (const auto mode = mode_without_list(list, status.st_mode)) {
        [[maybe_unused]] const int narrowed = ::fchmod(fd, static_cast<mode_t>(*mode));
    }
}

// The names of the file's extended attributes, or the errno value of the
// failure to list them.
int attribute_names(int fd, std::vector<std::string>& names)
{
    std::vector<char> buffer;
    const int error = read_whole(
        buffer, [fd](char* data, std::size_t size) { return ::flistxattr(fd, data, size); });
    if (error == 0) {
        names = listed_names({buffer.data(), buffer.size()});
    }
    return error;
}

// The value of the attribute `name`, or the errno value of the failure to
// read it.
int attribute_value(int fd, const std::string& name, std::vector<byte>& value)
{
    return read_whole(value, [fd, &name](void* data, std::size_t size) {
        return ::fgetxattr(fd, name.c_str(), data, size);
    });
}

// What the loss of the attribute `name` (which held `value`) means for the
// board, or "" where nothing is lost.
std::string loss(const std::string& name, const std::vector<byte>& value, int error,
                 const std::string& shown, bool trial)
{
    return attribute_loss(name, value, error_text(error), shown, account_name, trial);
}

}  // namespace

std::vector<std::string> copy_extended_attributes(int from, int to, const std::string& shown,
                                                  bool trial)
{
    std::vector<std::string> notes;
    std::vector<std::string> names;
    if (const int error = attribute_names(from, names); error != 0) {
        // A file system that keeps none has none to lose.
        if (error != ENOTSUP) {
            notes.push_back(attributes_not_listed(error_text(error), shown, trial));
        }
        return notes;
    }
    const bool root = ::geteuid() == 0;
    std::vector<byte> value;
    std::vector<byte> present;
    for (const auto& name : names) {
        if (!attribute_copied(name, root)) {
            continue;
        }
        if (const int error = attribute_value(from, name, value); error != 0) {
            if (error != ENODATA) {  // removed meanwhile
                notes.push_back(loss(name, {}, error, shown, trial));
            }
            continue;
        }
        // A label or list the new file was given as it was made (from the
        // folder's defaults) may be the old one already: nothing to set,
        // and nothing to refuse.
        if (attribute_value(to, name, present) == 0 && present == value) {
            continue;
        }
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            const int error = errno;
            if (name == access_list_name) {
                narrow_to_owning_group(to, value);
            }
            if (auto note = loss(name, value, error, shown, trial); !note.empty()) {
                notes.push_back(std::move(note));
            }
        }
    }
    return notes;
}

}  // namespace t2w::host
