#include "host/posix/account_names.hpp"

#include "host/common/account_lookup.hpp"

#include <grp.h>
#include <pwd.h>

namespace t2w::host {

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
