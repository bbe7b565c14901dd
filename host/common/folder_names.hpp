// The rules of a host's paths and names that need no system call: how a
// POSIX path splits into its folder and its last name and how a folder's
// path is shown, which names a Windows folder takes, and how Windows's
// full paths and messages read to the operator.  The bodies make the calls.
#pragma once

#include "host/common/replacement_parts.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace t2w::host {

// A POSIX path as the lookup takes it: the folder to enter ("." where the
// path names none, "/" for the root) and the last name in it.
struct path_parts {
    std::string folder;
    std::string name;
    // The path names a folder of its own (it holds a slash).
    bool names_folder = false;
};
// The parts of `path`; nothing where its last name is no file's ("", "."
// or "..").
std::optional<path_parts> split_path(const std::string& path);
// `path` as reached through the folder shown as `folder`: `path` alone
// where that is the current directory (empty) or `path` is absolute.
std::string joined_path(const std::string& folder, const std::string& path);

// Whether a Windows folder takes `name`: no longer than `longest`, and none
// of the characters Windows keeps for paths and streams.
name_fit windows_name_fit(std::wstring_view name, std::size_t longest);
// The full Windows path `path` as the operator writes it: without the
// "\\?\" that marks a full path ("\\?\UNC\" is the "\\" of a share).
std::wstring without_full_path_mark(const std::wstring& path);
// The system's message `text` as the reason of a report: without the
// spaces and line breaks it ends with, nor its final full stop, since the
// program's own words follow it ("Access denied; Users is left as it was").
std::wstring message_as_reason(std::wstring text);

}  // namespace t2w::host
