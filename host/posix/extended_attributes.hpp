// What the system knows about a file beyond its bytes, owner and mode: the
// extended attributes, among them the access control list and a security
// label, carried from an old file over to the new one that replaces it,
// as an editor that writes a file anew keeps them.
#pragma once

#include <string>
#include <vector>

namespace t2w::host {

// Copies onto the file open on `to` the extended attributes of the file
// open on `from` that a run may set: the `user.` ones, the access control
// list (`system.posix_acl_access`), the `security.` labels and, as root,
// the `trusted.` ones.  Call once the new file has its owner and mode: an
// access control list set after the mode is the old file's exactly.
// Returns, for each one that could not be copied, the words of a warning
// about `shown` (the target as the operator named it) without the name in
// front, worded for a trial (what a real run would lose) when `trial`;
// none where the file system keeps no extended attributes.
std::vector<std::string> copy_extended_attributes(int from, int to, const std::string& shown,
                                                  bool trial);

}  // namespace t2w::host
