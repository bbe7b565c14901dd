#include "host/posix/account_names.hpp"

#include "safe_text.hpp"

#include <cerrno>
#include <vector>

#include <grp.h>
#include <pwd.h>

namespace t2w::host {
namespace {

// The entry of `id` in the user or group database (through `lookup`,
// getpwuid_r or getgrgid_r), or its number where the system has none.  The
// buffer grows for a group with many members.
template <class Entry, class Id, class Lookup>
std::string name_or_number(Id id, Lookup lookup, char* Entry::*name)
{
    std::vector<char> buffer(1024);
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        const int error = lookup(id, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < std::size_t{1024} * 1024) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (error != 0 || found == nullptr || found->*name == nullptr || *(found->*name) == 0) {
            return std::to_string(id);
        }
        return shown_as_typed(found->*name);
    }
}

}  // namespace

std::string user_name(uid_t user)
{
    return name_or_number<struct passwd>(user, ::getpwuid_r, &passwd::pw_name);
}

std::string group_name(gid_t group)
{
    return name_or_number<struct group>(group, ::getgrgid_r, &group::gr_name);
}

std::string owner_text(uid_t owner, gid_t group)
{
    return user_name(owner) + ":" + group_name(group);
}

}  // namespace t2w::host
