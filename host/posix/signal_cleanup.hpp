// Signal-time cleanup of the temporary files, on a POSIX host (see
// host/common/signal_cleanup.hpp for what is armed, host/signal_cleanup.hpp
// for the handlers).
//
// The handler may only make async-signal-safe calls, so each name it
// removes (at most `max_cleanup_name` bytes, in the open folder whose
// descriptor is armed with it) lives in a static buffer beside that
// descriptor, armed by a flag; a `signal_block` blocks the handled signals.
#pragma once

#include "host/common/signal_cleanup.hpp"

#include <climits>
#include <cstddef>

namespace t2w::host {

// The longest name the handler can hold: one path component.
inline constexpr std::size_t max_cleanup_name = NAME_MAX;

}  // namespace t2w::host
