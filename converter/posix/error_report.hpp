// Standard error, written unbuffered.
#pragma once

#include <string_view>

namespace t2w::host {

// Writes `text` to standard error as it is, in one piece where the system
// allows.  When even that fails there is nobody left to tell.
void write_to_standard_error(std::string_view text);

}  // namespace t2w::host
