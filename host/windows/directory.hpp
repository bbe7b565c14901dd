// The folder a file lives in, on a Windows host: the parts of its full
// path, so that every name made beside the file is made in its folder.
#pragma once

#include <cstddef>
#include <string>

namespace t2w::host {

// The longest file name a folder takes, in UTF-16 units.
inline constexpr std::size_t longest_name = 255;

struct place_in_folder {
    // The folder, ending in a backslash.
    std::wstring folder;
    // The file's name in it.
    std::wstring name;

    [[nodiscard]] std::wstring path() const { return folder + name; }
};

// The place of the file at the full path `path`.
inline place_in_folder place_of(const std::wstring& path)
{
    const auto slash = path.rfind(L'\\');
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace t2w::host
