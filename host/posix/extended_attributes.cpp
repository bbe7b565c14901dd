#include "host/posix/extended_attributes.hpp"

#include "byte_order.hpp"
#include "host/posix/account_names.hpp"
#include "host/posix/descriptors.hpp"
#include "safe_text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace t2w::host {
namespace {

constexpr std::string_view access_list_name = "system.posix_acl_access";

// The namespaces a run copies, and whether copying one takes root.  Others
// (`system.` ones the kernel keeps for itself, a file system's own) are
// left to the system.
struct copied_namespace {
    std::string_view prefix;
    bool needs_root;
};

constexpr std::array<copied_namespace, 3> copied_namespaces{{
    {"user.", false},
    {"security.", false},
    {"trusted.", true},
}};

// Only the trusted namespace is root's alone.
static_assert(std::count_if(copied_namespaces.begin(), copied_namespaces.end(),
                            [](const copied_namespace& space) { return space.needs_root; }) == 1 &&
              copied_namespaces.back().prefix == "trusted." && copied_namespaces.back().needs_root);

bool copied(std::string_view name, bool root)
{
    if (name == access_list_name) {
        return true;
    }
    for (const auto& space : copied_namespaces) {
        if (name.starts_with(space.prefix)) {
            return root || !space.needs_root;
        }
    }
    return false;
}

// The stored form of an access control list: a 4-byte version, then 8-byte
// entries of a 16-bit tag, 16-bit permissions and a 32-bit user or group
// id, all little-endian.
constexpr std::size_t list_header_size = 4;
constexpr std::size_t list_entry_size = 8;

// The entries that grant a named user or group access: those that only the
// list holds, and that the permission bits cannot say.
struct named_entry_tag {
    std::uint16_t tag;
    std::string_view word;
    bool is_user;
};

constexpr std::array<named_entry_tag, 2> named_entry_tags{{
    {0x02, "user", true},
    {0x08, "group", false},
}};

constexpr std::uint16_t owning_group_tag = 0x04;
constexpr std::uint16_t mask_tag = 0x10;

// Each tag is a bit of its own: the named entries are neither the owning
// group's nor the mask.
static_assert((named_entry_tags[0].tag & named_entry_tags[1].tag) == 0 &&
              ((named_entry_tags[0].tag | named_entry_tags[1].tag) &
               (owning_group_tag | mask_tag)) == 0);

// "rw-", as getfacl shows permissions.
std::string permission_text(std::uint16_t permissions)
{
    constexpr std::array<std::pair<std::uint16_t, char>, 3> bits{{{4, 'r'}, {2, 'w'}, {1, 'x'}}};
    std::string text;
    for (const auto& [bit, letter] : bits) {
        text += (permissions & bit) != 0 ? letter : '-';
    }
    return text;
}

// The named entries of a stored list, "user:alice:rw-" as getfacl shows
// them, joined by ", ".
std::string named_entries(const std::vector<byte>& list)
{
    std::string text;
    for (std::size_t at = list_header_size; at + list_entry_size <= list.size();
         at += list_entry_size) {
        const std::span<const byte> entry{list.data() + at, list_entry_size};
        const auto tag = load_le16(entry.subspan<0, 2>());
        const auto permissions = load_le16(entry.subspan<2, 2>());
        const auto id = load_le32(entry.subspan<4, 4>());
        for (const auto& named : named_entry_tags) {
            if (named.tag != tag) {
                continue;
            }
            text += (text.empty() ? "" : ", ") + std::string{named.word} + ":" +
                    (named.is_user ? user_name(static_cast<uid_t>(id))
                                   : group_name(static_cast<gid_t>(id))) +
                    ":" + permission_text(permissions);
        }
    }
    return text;
}

// The permissions of the entry tagged `tag` in a stored list, if it has
// one.
std::optional<std::uint16_t> entry_permissions(const std::vector<byte>& list, std::uint16_t tag)
{
    for (std::size_t at = list_header_size; at + list_entry_size <= list.size();
         at += list_entry_size) {
        const std::span<const byte> entry{list.data() + at, list_entry_size};
        if (load_le16(entry.subspan<0, 2>()) == tag) {
            return load_le16(entry.subspan<2, 2>());
        }
    }
    return std::nullopt;
}

// Where a file has an access control list with a mask, its group
// permission bits are the mask, which may grant more than the owning
// group's own entry.  A new file that could not take the list gets the
// owning group's permissions in those bits, so that it grants no one more
// than the old file did.
void narrow_to_owning_group(int fd, const std::vector<byte>& list)
{
    const auto group = entry_permissions(list, owning_group_tag);
    struct stat status {};
    if (!group || !entry_permissions(list, mask_tag) || ::fstat(fd, &status) != 0) {
        return;
    }
    const auto mode = (status.st_mode & 07777 & ~mode_t{070}) | ((*group & 07U) << 3U);
    [[maybe_unused]] const int narrowed = ::fchmod(fd, static_cast<mode_t>(mode));
}

// The names of the file's extended attributes, or the errno value of the
// failure to list them.
int attribute_names(int fd, std::vector<std::string>& names)
{
    std::vector<char> buffer;
    for (;;) {
        const auto size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            return errno;
        }
        buffer.resize(static_cast<std::size_t>(size));
        const auto got = size == 0 ? 0 : ::flistxattr(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == ERANGE) {
            continue;  // one was added meanwhile
        }
        if (got < 0) {
            return errno;
        }
        names.clear();
        std::string_view rest{buffer.data(), static_cast<std::size_t>(got)};
        while (!rest.empty()) {
            const auto end = rest.find('\0');
            names.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        return 0;
    }
}

// The value of the attribute `name`, or the errno value of the failure to
// read it.
int attribute_value(int fd, const std::string& name, std::vector<byte>& value)
{
    for (;;) {
        const auto size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) {
            return errno;
        }
        value.resize(static_cast<std::size_t>(size));
        const auto got = size == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE) {
            continue;  // it grew meanwhile
        }
        if (got < 0) {
            return errno;
        }
        value.resize(static_cast<std::size_t>(got));
        return 0;
    }
}

// What the loss of the attribute `name` (which held `value`) means for the
// board, or "" where nothing is lost.
std::string loss(const std::string& name, const std::vector<byte>& value, int error,
                 const std::string& shown)
{
    const auto why = " (" + error_text(error) + ")";
    if (name != access_list_name) {
        return "its extended attribute " + shown_as_typed(name) + " could not be kept" + why +
               "; the new " + shown + " is without it";
    }
    // A list of the owner, group and others only says what the permission
    // bits say, which the new file has.
    if (value.empty()) {
        return "its access control list could not be kept" + why + "; only the permission bits " +
               "now say who may read and write the new " + shown;
    }
    const auto entries = named_entries(value);
    if (entries.empty()) {
        return "";
    }
    return "its access control list could not be kept" + why + ": the entries " + entries +
           " are lost, and only the permission bits now say who may read and write the new " +
           shown;
}

}  // namespace

std::vector<std::string> copy_extended_attributes(int from, int to, const std::string& shown)
{
    std::vector<std::string> notes;
    std::vector<std::string> names;
    if (const int error = attribute_names(from, names); error != 0) {
        // A file system that keeps none has none to lose.
        if (error != ENOTSUP) {
            notes.push_back("its extended attributes could not be listed (" + error_text(error) +
                            "); the new " + shown + " is without them");
        }
        return notes;
    }
    const bool root = ::geteuid() == 0;
    std::vector<byte> value;
    std::vector<byte> present;
    for (const auto& name : names) {
        if (!copied(name, root)) {
            continue;
        }
        if (const int error = attribute_value(from, name, value); error != 0) {
            if (error != ENODATA) {  // removed meanwhile
                notes.push_back(loss(name, {}, error, shown));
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
            if (auto note = loss(name, value, error, shown); !note.empty()) {
                notes.push_back(std::move(note));
            }
        }
    }
    return notes;
}

}  // namespace t2w::host
