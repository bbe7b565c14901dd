// What the host interface spells in POSIX's own way (see
// host/file_handle.hpp and host/common/signal_cleanup.hpp).
#pragma once

#include <climits>
#include <csignal>
#include <cstddef>
#include <string_view>

namespace t2w::host {

// A file is a descriptor.
using native_file = int;
inline constexpr native_file no_file = -1;
// A system error is an errno value.
using error_number = int;

// For the host layer's own cleanup (host/common/signal_cleanup.hpp): a name
// the handlers remove is one in an open folder, and holding them off keeps
// the signal mask it replaced.
using cleanup_folder = int;
using cleanup_name = std::string_view;
using held_off_state = sigset_t;
// The longest name the handlers can hold: one path component.
inline constexpr std::size_t max_cleanup_name = NAME_MAX;

}  // namespace t2w::host
