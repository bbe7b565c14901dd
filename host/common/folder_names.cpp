/*
 * Splits, joins and checks paths and names, and trims Windows paths and messages for display, all
 * by working on the text alone.
 */
#include "host/common/folder_names.hpp"

#include <algorithm>

namespace t2w::host {

std::optional<path_parts> split_path(const std::string& path)
{
    const auto slash = path.rfind('/');
    path_parts parts;
    parts.name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path that ends in a slash, such as "a/b/", has an empty last name and is refused here.
    if (parts.name.empty() || parts.name == "." || parts.name == "..") {
        return std::nullopt;
    }
    parts.names_folder = slash != std::string::npos;
    // For "/x" the text before the slash is empty, so the root is given by name; "a/b/x" gives
    // "a/b".
    parts.folder = !parts.names_folder ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    return parts;
}

std::string joined_path(const std::string& folder, const std::string& path)
{
    if (folder.empty() || (!path.empty() && path.front() == '/')) {
        return path;
    }
    return folder + "/" + path;
}

name_fit windows_name_fit(std::wstring_view name, std::size_t longest)
{
    if (name.size() > longest) {
        return name_fit::too_long;
    }
    return std::none_of(name.begin(), name.end(),
                        [](wchar_t c) {
                            return c < 0x20 || std::wstring_view{L"<>:\"/\\|?*"}.find(c) !=
                                                   std::wstring_view::npos;
                        })
               ? name_fit::fits
               : name_fit::bad_character;
}

std::wstring without_full_path_mark(const std::wstring& path)
{
    constexpr std::wstring_view share = L"\\\\?\\UNC\\";
    constexpr std::wstring_view full = L"\\\\?\\";
    // The share mark begins with the plain one, so it must be tested first: "\\?\UNC\srv\x"
    // becomes "\\srv\x", where the other test would leave "UNC\srv\x".
    if (std::wstring_view{path}.starts_with(share)) {
        return L"\\\\" + path.substr(share.size());
    }
    if (std::wstring_view{path}.starts_with(full)) {
        return path.substr(full.size());
    }
    return path;
}

std::wstring message_as_reason(std::wstring text)
{
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n')) {
        text.pop_back();
    }
    // The full stop shows only once the line break is gone, and just one is removed: "Denied.\r\n"
    // becomes "Denied".
    if (!text.empty() && text.back() == L'.') {
        text.pop_back();
    }
    return text;
}

}  // namespace t2w::host
