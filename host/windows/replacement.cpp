#include "host/windows/replacement.hpp"

#include "failure.hpp"
#include "host/common/copy_all.hpp"
#include "host/common/folder_names.hpp"
#include "host/common/host_failures.hpp"
#include "host/common/signal_cleanup.hpp"
#include "host/windows/temporary_name.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace t2w::host {
namespace {

// The full path of the file `handle` has open, into `path`.  Returns the
// Win32 error, or 0.
unsigned long final_path_of(void* handle, std::wstring& path)
{
    const DWORD needed =
        ::GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (needed == 0) {
        return ::GetLastError();
    }
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(handle, full.data(), needed,
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
        return ::GetLastError();
    }
    if (length >= needed) {
        return ERROR_INSUFFICIENT_BUFFER;  // renamed meanwhile to a longer path
    }
    full.resize(length);
    path = std::move(full);
    return 0;
}

// The folder `folder` (a full path from final_path_of, ending in a
// backslash) as the operator reaches it: nothing for the current
// directory, else as without_full_path_mark writes it.
std::wstring folder_as_reached(const std::wstring& folder)
{
    const unique_file current{
        ::CreateFileW(L".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    std::wstring here;
    if (current && final_path_of(current.get(), here) == 0) {
        if (here.empty() || here.back() != L'\\') {
            here += L'\\';
        }
        if (::CompareStringOrdinal(here.c_str(), -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL) {
            return {};
        }
    }
    return without_full_path_mark(folder);
}

// The errors with which Windows refuses to create or replace a file, as
// EACCES, EPERM and EROFS do on POSIX: a refusal ends the run with 73 there
// and here.  Anything else met while writing or renaming is an I/O error.
constexpr std::array<unsigned long, 6> refusals{
    ERROR_ACCESS_DENIED, ERROR_WRITE_PROTECT,      ERROR_FILE_READ_ONLY,
    ERROR_CANNOT_MAKE,   ERROR_PRIVILEGE_NOT_HELD, ERROR_UNABLE_TO_REMOVE_REPLACED};

exit_code refusal_or_io_error(unsigned long error)
{
    return std::find(refusals.begin(), refusals.end(), error) != refusals.end()
               ? exit_code::cannot_create
               : exit_code::io_error;
}

// Locks every byte the file has or may get, without waiting.  Returns the
// Win32 error (ERROR_LOCK_VIOLATION where another process holds a lock on
// any part), or 0.
unsigned long lock_whole_file(void* file)
{
    OVERLAPPED from_start{};
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                        MAXDWORD, &from_start) != 0
               ? 0
               : ::GetLastError();
}

// The errors with which a replace may refuse a target that is open, even
// shared for deleting.
bool refused_while_open(unsigned long error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

void reached(commit_point point)
{
    if (at_commit_point != nullptr) {
        at_commit_point(point);
    }
}

opened<std::unique_ptr<held_target>> cannot_open(const std::string& name, unsigned long error)
{
    return not_opened(system_failure(exit_code::cannot_create, name, error));
}

// The names in `folder` (a full path with its final backslash), into
// `names`.  Returns the Win32 error of a folder that
// cannot be listed, or 0.
unsigned long names_in(const std::wstring& folder, std::vector<std::string>& names)
{
    WIN32_FIND_DATAW found{};
    void* const search = ::FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return ::GetLastError();
    }
    do {
        names.push_back(narrow_name(found.cFileName));
    } while (::FindNextFileW(search, &found) != 0);
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : error;
}

// A folder in the way is refused as Windows refuses to replace one.
constexpr refusal_errors refusal_error{ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_NAME,
                                       ERROR_ACCESS_DENIED, ERROR_ALREADY_EXISTS,
                                       ERROR_SHARING_VIOLATION};

class windows_replacement final : public started_replacement {
public:
    windows_replacement(std::unique_ptr<target_body> target, std::string name,
                        replacement_options options);

private:
    void make_new_file() override;
    byte_writer& new_file_writer() override { return *writer_; }
    kept_notes finish_new_file() override;
    int list_folder(std::vector<std::string>& names) override
    {
        return static_cast<int>(names_in(place_.folder, names));
    }
    bool exists(const std::string& name) override
    {
        return ::GetFileAttributesW((place_.folder + wide_name(name)).c_str()) !=
               INVALID_FILE_ATTRIBUTES;
    }
    bool is_folder(const std::string& name) override
    {
        const DWORD attributes = ::GetFileAttributesW((place_.folder + wide_name(name)).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    name_fit fit_of(const std::string& name) override
    {
        return windows_name_fit(wide_name(name), longest_name);
    }
    earlier_file look_at(const std::string& name) override;
    [[nodiscard]] bool held_old_means_busy() const override { return true; }
    [[nodiscard]] std::string shown(const std::string& name) const override
    {
        return narrow_name(folder_shown_ + wide_name(name));
    }
    [[nodiscard]] std::string error_words(int error) const override
    {
        return error_text(static_cast<unsigned long>(error));
    }
    [[nodiscard]] int error_of(refusal kind) const override
    {
        return refusal_error[static_cast<std::size_t>(kind)];
    }
    void hold_old(const backup_name& backup) override;
    // Nothing to sync: a flushed file's names are durable.
    int sync_folder() override { return 0; }
    void name_new_file() override;
    void put_in_place() override;
    int rename_held(const std::string& name, bool replace) override;
    std::string keep_held() override;
    void finished() override { reached(commit_point::backup_named); }
    [[nodiscard]] std::optional<new_file_room> room_of_new_file() const override;
    int remove_made(bool remove_target, std::string& left) override;

    void copy_to_committed_name();
    // Removes the old file's hidden name, also from a read-only file.
    // Returns the Win32 error of a failure (the name is then left behind),
    // or 0.
    unsigned long remove_held();
    // Holds the new target, once it is in place, until the run ends.
    void hold_new_file();

    std::unique_ptr<target_body> held_;
    target_body& target_;
    place_in_folder place_;
    // The folder as the operator reaches it (see folder_as_reached).
    std::wstring folder_shown_;
    // The name of the file being written, declared before its handle, so
    // that the handle is closed first.
    temporary_name scratch_;
    unique_file temporary_;
    std::optional<file_writer> writer_;
    temporary_name committed_;
    // The old file under its hidden name for the backup
    // (".<file>~.XXXXXXXX", told from the new file's ".<file>.XXXXXXXX"),
    // and that name in the folder also once it is no longer armed; on a
    // volume without hard links (FAT), a flushed copy.
    temporary_name old_name_;
    std::wstring old_kept_;
    // A copy, open and not shared for writing until the run ends, so that
    // another run sees that it is not left behind.  A second name of the
    // target is held so by the target's own handle.
    unique_file old_copy_;
    unique_file new_file_;
};

}  // namespace

opened<std::unique_ptr<held_target>> open_target(const std::string& name)
{
    auto held = std::make_unique<target_body>();
    held->file = unique_file{::CreateFileW(wide_name(name).c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!held->file) {
        const DWORD error = ::GetLastError();
        // Only another writer's open refuses this share mode: another run
        // holds the file.
        if (error == ERROR_SHARING_VIOLATION) {
            return in_use(name, static_cast<int>(error));
        }
        return cannot_open(name, error);
    }
    const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    if (auto problem = not_regular_file(held->file.get(), exit_code::cannot_create, name)) {
        return not_opened(std::move(*problem));
    }
    // A read-only Users is refused before anything is written, as Windows
    // refuses to open it for writing; only a process that may ignore the
    // attribute (Wine run as root) gets this far with one.
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(held->file.get(), &information) == 0) {
        return cannot_open(name, ::GetLastError());
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return cannot_open(name, ERROR_ACCESS_DENIED);
    }
    // A board that shares the file for writing may still hold a byte-range
    // lock on it (LockFileEx), over any part: the whole file is locked
    // here, and held until the handle is closed.
    if (const auto error = lock_whole_file(held->file.get()); error != 0) {
        return error == ERROR_LOCK_VIOLATION ? in_use(name, static_cast<int>(error))
                                             : cannot_open(name, error);
    }
    held->opened_as(created);
    return {std::move(held), std::nullopt, created};
}

void remove_created_target(held_target& target)
{
    auto& body = static_cast<target_body&>(target);
    if (!body.file) {
        return;
    }
    std::wstring path;
    const auto error = final_path_of(body.file.get(), path);
    ::CloseHandle(body.file.release());
    if (error == 0) {
        ::DeleteFileW(path.c_str());
    }
}

std::unique_ptr<started_replacement> make_replacement(std::unique_ptr<held_target> target,
                                                      const std::string& name,
                                                      const replacement_options& options)
{
    return std::make_unique<windows_replacement>(
        std::unique_ptr<target_body>{static_cast<target_body*>(target.release())}, name, options);
}

namespace {

windows_replacement::windows_replacement(std::unique_ptr<target_body> target, std::string name,
                                         replacement_options options)
    : started_replacement{std::move(name), std::move(options)}, held_{std::move(target)},
      target_{*held_}
{
    std::wstring final_path;
    if (const auto error = final_path_of(target_.file.get(), final_path); error != 0) {
        throw system_failure(exit_code::cannot_create, shown_name(), error);
    }
    place_ = place_of(final_path);
    folder_shown_ = folder_as_reached(place_.folder);
    place_target(narrow_name(place_.name), target_.created());
}

void windows_replacement::make_new_file()
{
    // Shared for deleting only: no other program opens the records (their
    // digests among them) while they are written.  A hard link needs no
    // share.  Windows removes it however the run ends, once its handle is
    // closed, so it is not armed (and its name is no longer this run's to
    // remove once the handle is closed).
    if (const auto error = scratch_.make(
            hidden_kind::new_file, place_,
            [this](const std::wstring& path) {
                temporary_ = unique_file{::CreateFileW(
                    path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr)};
                return static_cast<bool>(temporary_);
            },
            false);
        error != 0) {
        // The folder without the backslash it ends with.
        throw cannot_make_temporary(narrow_name(folder_shown_.substr(0, folder_shown_.size() - 1)),
                                    error_text(error), static_cast<int>(error));
    }
    writer_.emplace(temporary_.get(), shown_name());
}

earlier_file windows_replacement::look_at(const std::string& name)
{
    const auto path = place_.folder + wide_name(name);
    if (path == scratch_.path()) {
        return earlier_file::in_use;  // this run's own
    }
    const auto identity = [](void* file) {
        BY_HANDLE_FILE_INFORMATION information{};
        return ::GetFileInformationByHandle(file, &information) == 0
                   ? std::optional<std::uint64_t>{}
                   : std::optional<std::uint64_t>{
                         (std::uint64_t{information.nFileIndexHigh} << 32U) |
                         information.nFileIndexLow};
    };
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A second name of this run's own target is open here.
    const auto target_identity = identity(target_.file.get());
    const unique_file looked_at{::CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (looked_at && target_identity && identity(looked_at.get()) == target_identity) {
        return earlier_file::left;
    }
    // A run that is still going holds its hidden files open without
    // sharing them for writing.
    const unique_file probe{::CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    return !probe && ::GetLastError() == ERROR_SHARING_VIOLATION ? earlier_file::in_use
                                                                 : earlier_file::left;
}

void windows_replacement::hold_old(const backup_name& backup)
{
    reached(commit_point::backup_to_link);
    const auto path = place_.path();
    if (old_name_.link(path, hidden_kind::held_old, place_) != 0) {
        // No hard links here: a copy, flushed before it is named; one that
        // fails part-way has its hidden name already, removed with what the
        // run made.  The copy reads the old file, which the target's handle
        // (open for writing, not shared for it) would refuse.  Nothing was
        // written through that handle: a failed close of it loses nothing.
        const auto& shown_backup = backup.name;
        ::CloseHandle(target_.file.release());
        if (const auto error = old_name_.make(hidden_kind::held_old, place_,
                                              [&path](const std::wstring& copy) {
                                                  return ::CopyFileW(path.c_str(), copy.c_str(),
                                                                     TRUE) != 0;
                                              });
            error != 0) {
            throw system_failure(exit_code::cannot_create, shown_backup, error);
        }
        unique_file copy{::CreateFileW(old_name_.path().c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (!copy || ::FlushFileBuffers(copy.get()) == 0) {
            throw system_failure(exit_code::io_error, shown_backup);
        }
        copy.close(shown_backup);
        old_copy_ = unique_file{::CreateFileW(old_name_.path().c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    }
    old_kept_ = place_of(old_name_.path()).name;
}

int windows_replacement::rename_held(const std::string& name, bool replace)
{
    const auto error = old_name_.move_to(place_.folder + wide_name(name), replace);
    return static_cast<int>(error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error);
}

std::string windows_replacement::keep_held()
{
    old_name_.release();
    auto kept = kept_backup_name(std::wstring_view{place_.name}, std::wstring_view{old_kept_},
                                 longest_name);
    if (::MoveFileExW((place_.folder + old_kept_).c_str(), (place_.folder + kept).c_str(),
                      MOVEFILE_WRITE_THROUGH) != 0) {
        old_kept_ = std::move(kept);
    }
    return narrow_name(old_kept_);
}

unsigned long windows_replacement::remove_held()
{
    // A read-only file refuses to lose a name until the attribute is
    // cleared; the attribute belongs to the file, which keeps it under its
    // own name.
    const auto held_path = old_name_.path();
    const DWORD attributes = ::GetFileAttributesW(held_path.c_str());
    auto error = old_name_.remove();
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        ::SetFileAttributesW(held_path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) !=
            0) {
        error = old_name_.remove();
        ::SetFileAttributesW(place_.path().c_str(), attributes);
        if (error != 0) {
            ::SetFileAttributesW(held_path.c_str(), attributes);
        }
    }
    return error;
}

void windows_replacement::hold_new_file()
{
    // A lock on every byte, as a run takes on its target: another run
    // that opens Users from now on fails to lock it.  Not a share mode
    // that refuses writers, which the replace would have met when it opens
    // the new file for writing and deleting.  A run that opened Users
    // in between either finds this run's old file held under its hidden
    // name and stops, or, with no backup to name, simply follows this one.
    new_file_ = unique_file{::CreateFileW(place_.path().c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (new_file_) {
        // One that cannot be taken has no remedy now: Users is replaced.
        static_cast<void>(lock_whole_file(new_file_.get()));
    }
}

void windows_replacement::copy_to_committed_name()
{
    // Shared for deleting only, so that the console handler can remove it
    // while it is being written, and nobody reads it half-written.
    unique_file copy;
    if (const auto error = committed_.make(
            hidden_kind::new_file, place_,
            [&copy](const std::wstring& path) {
                copy =
                    unique_file{::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
                return static_cast<bool>(copy);
            });
        error != 0) {
        throw system_failure(refusal_or_io_error(error), shown_name(), error);
    }
    file_writer out{copy.get(), shown_name()};
    std::uint64_t offset = 0;
    copy_all(out, [&](byte* buffer, std::size_t size) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
        DWORD got = 0;
        if (::ReadFile(temporary_.get(), buffer, static_cast<DWORD>(size), &got, &at) == 0) {
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                return std::size_t{0};
            }
            throw system_failure(exit_code::io_error, shown_name());
        }
        offset += got;
        return std::size_t{got};
    });
    if (::FlushFileBuffers(copy.get()) == 0) {
        throw system_failure(exit_code::io_error, shown_name());
    }
    copy.close(shown_name());
}

std::optional<new_file_room> windows_replacement::room_of_new_file() const
{
    LARGE_INTEGER size{};
    FILE_STANDARD_INFO standard{};
    ULARGE_INTEGER available{};
    if (!temporary_ || ::GetFileSizeEx(temporary_.get(), &size) == 0 ||
        ::GetFileInformationByHandleEx(temporary_.get(), FileStandardInfo, &standard,
                                       sizeof standard) == 0 ||
        ::GetDiskFreeSpaceExW(place_.folder.c_str(), &available, nullptr, nullptr) == 0) {
        return std::nullopt;
    }
    return new_file_room{.holds = static_cast<std::uint64_t>(size.QuadPart),
                         .free_for_it = available.QuadPart + static_cast<std::uint64_t>(
                                                                 standard.AllocationSize.QuadPart)};
}

kept_notes windows_replacement::finish_new_file()
{
    writer_->flush();
    if (::FlushFileBuffers(temporary_.get()) == 0) {
        throw system_failure(exit_code::io_error, shown_name());
    }
    reached(commit_point::new_file_written);
    return {};
}

void windows_replacement::name_new_file()
{
    reached(commit_point::backup_held);
    if (committed_.link(scratch_.path(), hidden_kind::new_file, place_) != 0) {
        copy_to_committed_name();
    }
    // The first name goes with the handle that was opened for delete-on-close.
    temporary_.close(shown_name());
    scratch_.release();
    reached(commit_point::new_file_named);
}

void windows_replacement::put_in_place()
{
    // The target's handle, which holds the old file against other runs,
    // stays open through the replace (see replacement.hpp).
    auto error = committed_.rename_to(place_.path(), !target_.created());
    if (error != 0 && target_.file && refused_while_open(error)) {
        // A system that will not replace a file while it is open.  Nothing
        // was written through the target's handle: a failed close of it
        // loses nothing.
        ::CloseHandle(target_.file.release());
        error = committed_.rename_to(place_.path(), !target_.created());
    }
    if (error != 0) {
        throw system_failure(refusal_or_io_error(error), shown_name(), error);
    }
    reached(commit_point::replaced);
    hold_new_file();
}

int windows_replacement::remove_made(bool remove_target, std::string& left)
{
    // The file being written vanishes with its delete-on-close handle; only
    // a second name made for the commit needs removing.
    if (temporary_) {
        ::CloseHandle(temporary_.release());
        scratch_.release();
    }
    if (remove_target && target_.file) {
        ::CloseHandle(target_.file.release());
        ::DeleteFileW(place_.path().c_str());
    }
    // The old file's hidden second name goes too; it was not the backup yet.
    if (!old_name_.path().empty()) {
        if (const auto error = remove_held(); error != 0) {
            left = narrow_name(place_of(old_name_.path()).name);
            return static_cast<int>(error);
        }
    }
    if (committed_.path().empty()) {
        return 0;
    }
    const auto committed = committed_.path();
    if (const auto error = committed_.remove(); error != 0) {
        left = narrow_name(place_of(committed).name);
        return static_cast<int>(error);
    }
    return 0;
}

}  // namespace
}  // namespace t2w::host
