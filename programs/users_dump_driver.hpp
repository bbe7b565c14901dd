// users-dump: shows the records of Wendrith Users files, or of Tolvar
// user.bbs files, as a table or as JSON Lines.
#pragma once

#include <span>

namespace t2w {

int run_users_dump(std::span<char* const> arguments);

}  // namespace t2w
