// Temporary names beside a file, on a Windows host, made as
// host/common/temporary_names.hpp says; the console handler is its
// signal handlers.  The folder a file lives in is the parts of its full
// path, so that every name made beside the file is made in its folder.
#pragma once

#include "backup_names.hpp"
#include "host/common/temporary_names.hpp"
#include "host/windows/descriptors.hpp"

#include <cstddef>
#include <functional>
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

// A file name that is removed, also by the console handler, until it is
// renamed into place.
class temporary_name {
public:
    temporary_name() = default;
    temporary_name(const temporary_name&) = delete;
    temporary_name& operator=(const temporary_name&) = delete;
    ~temporary_name();

    // Makes a file under an unused hidden name of `kind` beside `beside`
    // with `make`, which says whether it did (leaving the error to
    // GetLastError) and fails with ERROR_FILE_EXISTS or
    // ERROR_ALREADY_EXISTS for a name that is taken, and arms its removal
    // when `armed`.  Returns the Win32 error, or 0.  Throws `failure`
    // (`exit_code::internal_error`) when the handler has no room for one
    // more name; the file is then removed.
    unsigned long make(hidden_kind kind, const place_in_folder& beside,
                       const std::function<bool(const std::wstring& path)>& make,
                       bool armed = true);
    // Gives the file `from` such a name by a hard link.
    unsigned long link(const std::wstring& from, hidden_kind kind, const place_in_folder& beside);
    // Puts the file in place of `path`: with ReplaceFileW when `replace`
    // (the file at `path` exists), else with a move.  From then on it is no
    // longer removed.  Returns the Win32 error, or 0.  Call with a
    // `signal_block` held.
    unsigned long rename_to(const std::wstring& path, bool replace);
    // Moves the file to `path`, replacing a file there unless
    // `replace_existing` is false (the move then fails with
    // ERROR_ALREADY_EXISTS or ERROR_FILE_EXISTS where the name is taken, and
    // the file stays this object's).  Call with a `signal_block` held.
    // Returns the Win32 error of any other failure, when the file is kept
    // under its name, no longer armed nor removed (it may be the only name
    // of an old file left); or 0.
    unsigned long move_to(const std::wstring& path, bool replace_existing = true);
    // The file keeps its name, no longer armed nor removed: it may be the
    // only name of an old file left.  Call with a `signal_block` held.
    void release();
    // Removes the file now.  Returns the Win32 error, or 0.
    unsigned long remove();

    [[nodiscard]] const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    cleanup_slot slot_;
};

}  // namespace t2w::host
