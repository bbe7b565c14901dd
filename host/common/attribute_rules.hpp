// The rules for a file's extended attributes, where the file system keeps
// them (on POSIX): which ones a run carries over to the new file, what the
// stored form of an access control list says, and the words of a warning
// for one that could not be kept.  The host's body reads and sets them.
#pragma once

#include "byte_order.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace t2w::host {

// The access control list's attribute.
inline constexpr std::string_view access_list_name = "system.posix_acl_access";

// The names in a list of a file's extended attributes as the system gives
// it, each ended by a NUL.
std::vector<std::string> listed_names(std::string_view list);

// Whether a run copies the attribute `name`: the access control list, the
// `user.` and `security.` ones, and the `trusted.` ones when run as root.
// Others (`system.` ones the kernel keeps for itself, a file system's own)
// are left to the system.
bool attribute_copied(std::string_view name, bool root);

// The permission bits of a file with `mode` that could not take the stored
// access control list `list`: where the list has a mask, the group bits
// are the mask, which may grant more than the owning group's own entry, so
// the new file gets the owning group's permissions there and grants no one
// more than the old file did.  None where the list has no mask or no
// owning group's entry: the mode stays.
std::optional<unsigned> mode_without_list(std::span<const byte> list, unsigned mode);

// The name of the user (`is_user`) or group with the id, as the system
// shows it.
using account_namer = std::function<std::string(bool is_user, std::uint32_t id)>;

// What the loss of the attribute `name`, which held `value` (empty when it
// could not be read), means for the board, with the system's words for
// why (`why`) and the target as the operator named it (`shown`); "" where
// nothing is lost (a list of the owner, group and others only says what
// the permission bits say, which the new file has).  With `trial`, worded
// as what a real run would lose.
std::string attribute_loss(std::string_view name, std::span<const byte> value,
                           const std::string& why, const std::string& shown,
                           const account_namer& names, bool trial = false);

// The warning for attributes that could not be listed.
std::string attributes_not_listed(const std::string& why, const std::string& shown,
                                  bool trial = false);

}  // namespace t2w::host
