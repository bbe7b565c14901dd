// Names on a Windows host: the wide calls take them in UTF-16 (see
// host/common/descriptors.hpp for what every host gives).
#pragma once

#include "host/common/descriptors.hpp"

#include <string>

namespace t2w::host {

// A name from the command line (ANSI code page, as Windows hands it to
// `main`) in the UTF-16 that the wide calls take.
std::wstring wide_name(const std::string& name);
// The other way: a name Windows gave back, in the ANSI code page.
std::string narrow_name(const std::wstring& name);

}  // namespace t2w::host
