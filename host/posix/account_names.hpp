// The names of users and groups on a POSIX host, as messages show them.
#pragma once

#include <string>

#include <sys/types.h>

namespace t2w::host {

// The user's name in the user database (escaped for a terminal), or its
// number where the system has none.
std::string user_name(uid_t user);

// The group's name in the group database, or its number.
std::string group_name(gid_t group);

// "root:wheel", as chown(1) takes it, or the numbers where there are no
// names.
std::string owner_text(uid_t owner, gid_t group);

}  // namespace t2w::host
