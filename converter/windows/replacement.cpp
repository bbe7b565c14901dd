#include "replacement.hpp"

#include "backup.hpp"
#include "failure.hpp"
#include "input_file.hpp"
#include "signal_cleanup.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include <windows.h>

namespace t2w::host {
namespace {

constexpr int max_name_attempts = 100;

// A suffix no other run is likely to pick: the process id, a counter and
// the clock, mixed.  A clash only costs another attempt.
std::wstring unique_suffix()
{
    static std::uint64_t counter = 0;
    std::uint64_t mix = (std::uint64_t{::GetCurrentProcessId()} << 32U) ^ ::GetTickCount64() ^
                        (++counter * 0x9E3779B97F4A7C15ULL);
    mix ^= mix >> 29U;
    mix *= 0xBF58476D1CE4E5B9ULL;
    mix ^= mix >> 32U;
    constexpr std::wstring_view digits = L"0123456789abcdef";
    std::wstring suffix;
    for (int i = 0; i < 8; ++i) {
        suffix += digits[mix & 0xFU];
        mix >>= 4U;
    }
    return suffix;
}

bool name_taken(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

std::wstring final_path_of(void* handle)
{
    const DWORD needed =
        ::GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (needed == 0) {
        return {};
    }
    std::wstring path(needed, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), needed,
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= needed) {
        return {};
    }
    path.resize(length);
    return path;
}

}  // namespace

temporary_name::~temporary_name()
{
    if (!path_.empty()) {
        const signal_block blocked;
        ::DeleteFileW(path_.c_str());
        disarm_cleanup();
    }
}

unsigned long temporary_name::make_named(const std::wstring& pattern,
                                         const std::function<bool(const std::wstring& path)>& make)
{
    const signal_block blocked;
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        auto path = pattern + unique_suffix();
        if (make(path)) {
            path_ = std::move(path);
            arm_cleanup(path_);
            return 0;
        }
        if (const DWORD error = ::GetLastError(); !name_taken(error)) {
            return error;
        }
    }
    return ERROR_FILE_EXISTS;
}

unsigned long temporary_name::link(const std::wstring& from, const std::wstring& pattern)
{
    return make_named(pattern, [&from](const std::wstring& path) {
        return ::CreateHardLinkW(path.c_str(), from.c_str(), nullptr) != 0;
    });
}

unsigned long temporary_name::copy(const std::wstring& from, const std::wstring& pattern)
{
    return make_named(pattern, [&from](const std::wstring& path) {
        return ::CopyFileW(from.c_str(), path.c_str(), TRUE) != 0;
    });
}

unsigned long temporary_name::remove()
{
    if (path_.empty()) {
        return 0;
    }
    const signal_block blocked;
    const DWORD error = ::DeleteFileW(path_.c_str()) != 0 ? 0 : ::GetLastError();
    if (error == 0 || error == ERROR_FILE_NOT_FOUND) {
        path_.clear();
        disarm_cleanup();
        return 0;
    }
    return error;
}

unique_handle temporary_name::create(const std::wstring& pattern, const std::string& name)
{
    const signal_block blocked;
    for (int attempt = 0; attempt < max_name_attempts; ++attempt) {
        auto path = pattern + unique_suffix();
        // Shared for deleting only, so that the console handler can remove
        // it while it is being written, and nobody reads it half-written.
        unique_handle file{::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (file) {
            path_ = std::move(path);
            arm_cleanup(path_);
            return file;
        }
        if (const DWORD error = ::GetLastError(); !name_taken(error)) {
            throw failure{exit_code::io_error, name, error_text(error)};
        }
    }
    throw failure{exit_code::io_error, name, error_text(ERROR_FILE_EXISTS)};
}

void temporary_name::rename_to(const std::wstring& path, bool replace, const std::string& name,
                               exit_code code)
{
    const signal_block blocked;
    bool moved = false;
    bool move_instead = !replace;
    if (replace) {
        moved = ::ReplaceFileW(path.c_str(), path_.c_str(), nullptr,
                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
        // The old file went, but the new one could not take its name: a
        // move finishes the job.
        move_instead = !moved && ::GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    }
    if (move_instead) {
        moved = ::MoveFileExW(path_.c_str(), path.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!moved) {
        throw failure{code, name, last_error_text()};
    }
    path_.clear();
    disarm_cleanup();
}

opened_target replacement_file::open(const std::string& name)
{
    opened_target opened;
    opened.handle.file = unique_handle{::CreateFileW(wide_name(name).c_str(), GENERIC_WRITE,
                                                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!opened.handle.file) {
        const DWORD error = ::GetLastError();
        // Only another writer's open refuses this share mode: another run
        // holds the file.
        if (error == ERROR_SHARING_VIOLATION) {
            return {{}, "another conversion is running", exit_code::busy};
        }
        return {{}, error_text(error)};
    }
    opened.created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    if (auto problem = regular_file_problem(opened.handle.file.get()); !problem.empty()) {
        return {{}, std::move(problem)};
    }
    return opened;
}

replacement_file::replacement_file(target_handle target, std::string name,
                                   replacement_options options)
    : target_{std::move(target)}, name_{std::move(name)}, options_{options}
{
    final_path_ = final_path_of(target_.file.get());
    if (final_path_.empty()) {
        throw failure{exit_code::cannot_create, name_, last_error_text()};
    }
    const auto slash = final_path_.rfind(L'\\');
    pattern_ = final_path_.substr(0, slash + 1) + L"." + final_path_.substr(slash + 1) + L".";

    // Shared for deleting only: no other program opens the records (their
    // digests among them) while they are written.  A hard link needs no
    // share.
    for (int attempt = 0; attempt < max_name_attempts && !temporary_; ++attempt) {
        temporary_path_ = pattern_ + unique_suffix();
        temporary_ = unique_handle{::CreateFileW(
            temporary_path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr)};
        if (!temporary_ && !name_taken(::GetLastError())) {
            throw failure{exit_code::cannot_create, name_, last_error_text()};
        }
    }
    if (!temporary_) {
        throw failure{exit_code::cannot_create, name_, error_text(ERROR_FILE_EXISTS)};
    }
    writer_.emplace(temporary_.get(), name_);
}

void replacement_file::write(std::span<const byte> bytes)
{
    writer_->write(bytes);
}

void replacement_file::write_block(std::span<const byte> bytes)
{
    writer_->write_block(bytes);
}

std::span<byte> replacement_file::reserve(std::size_t size)
{
    return writer_->reserve(size);
}

void replacement_file::commit_reserved(std::size_t size)
{
    writer_->commit_reserved(size);
}

void replacement_file::flush()
{
    writer_->flush();
}

void replacement_file::copy_to_committed_name()
{
    auto copy = committed_.create(pattern_, name_);
    handle_writer out{copy.get(), name_};
    std::vector<byte> buffer(io_buffer_size);
    std::uint64_t offset = 0;
    for (;;) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
        DWORD got = 0;
        if (::ReadFile(temporary_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                       &at) == 0) {
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            throw failure{exit_code::io_error, name_, last_error_text()};
        }
        if (got == 0) {
            break;
        }
        out.write({buffer.data(), got});
        offset += got;
    }
    out.flush();
    if (::FlushFileBuffers(copy.get()) == 0) {
        throw failure{exit_code::io_error, name_, last_error_text()};
    }
    copy.close(name_);
}

void replacement_file::commit()
{
    writer_->flush();
    if (::FlushFileBuffers(temporary_.get()) == 0) {
        throw failure{exit_code::io_error, name_, last_error_text()};
    }
    // Nothing was written through the target's handle; it only held the
    // target open (and created it) from the start of the run.  A failed
    // close of it loses nothing.  It goes before the backup, which opens the
    // old file to link or copy it.
    ::CloseHandle(target_.file.release());
    // --backup gives the old contents their second name now, with the new
    // file whole and flushed and the old one still in place.
    if (options_.keep_backup && !options_.target_created) {
        keep_as_backup(final_path_, name_);
        backup_path_ = name_ + "~";
    }
    if (committed_.link(temporary_path_, pattern_) != 0) {
        copy_to_committed_name();
    }
    // The first name goes with the handle that was opened for delete-on-close.
    temporary_.close(name_);
    committed_.rename_to(final_path_, !options_.target_created, name_);
}

std::optional<failure> replacement_file::discard()
{
    // The file being written vanishes with its delete-on-close handle; only
    // a second name made for the commit needs removing.
    if (temporary_) {
        ::CloseHandle(temporary_.release());
    }
    if (committed_.path().empty()) {
        return std::nullopt;
    }
    const auto left = committed_.path();
    if (const auto error = committed_.remove(); error != 0) {
        const auto slash = left.rfind(L'\\');
        return failure{exit_code::io_error, narrow_name(left.substr(slash + 1)),
                       "the temporary file could not be removed: " + error_text(error)};
    }
    return std::nullopt;
}

}  // namespace t2w::host
