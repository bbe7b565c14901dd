// What the host interface spells in Windows' own way (see
// host/file_handle.hpp and host/common/signal_cleanup.hpp).
#pragma once

#include <string_view>

namespace t2w::host {

// A file is a HANDLE, held as the pointer it is, so that <windows.h> stays
// out of the headers.
using native_file = void*;
inline constexpr native_file no_file = nullptr;
// A system error is a Win32 error code.
using error_number = unsigned long;

// For the host layer's own cleanup (host/common/signal_cleanup.hpp): a name
// the handler removes is one in a folder given as its full path (ending in
// a backslash), and holding it off is a lock, with nothing to keep.
using cleanup_folder = std::wstring_view;
using cleanup_name = std::wstring_view;
struct held_off_state {};

}  // namespace t2w::host
