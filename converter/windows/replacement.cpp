#include "windows/replacement.hpp"

#include "failure.hpp"
#include "windows/backup.hpp"
#include "windows/directory.hpp"
#include "windows/temporary_name.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace t2w::host {
namespace {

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

opened<target_handle> cannot_open(const std::string& name, std::string reason,
                                  exit_code code = exit_code::cannot_create)
{
    return {{}, failure{code, name, std::move(reason)}};
}

}  // namespace

target_handle::target_handle() = default;
target_handle::target_handle(std::unique_ptr<body> held) : body_{std::move(held)} {}
target_handle::target_handle(target_handle&& other) noexcept = default;
target_handle& target_handle::operator=(target_handle&& other) noexcept = default;
target_handle::~target_handle() = default;

class replacement_file::body {
public:
    body(target_handle target, std::string name, replacement_options options);

    void copy_to_committed_name();
    void commit();
    void discard();

    target_handle::body& target_;
    target_handle held_;
    std::string name_;
    replacement_options options_;
    place_in_folder place_;
    std::wstring temporary_path_;
    unique_handle temporary_;
    std::optional<handle_writer> writer_;
    temporary_name committed_;
    std::string ownership_note_;
    std::string backup_path_;
};

opened<target_handle> replacement_file::open(const std::string& name)
{
    auto held = std::make_unique<target_handle::body>();
    held->file = unique_handle{::CreateFileW(wide_name(name).c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!held->file) {
        const DWORD error = ::GetLastError();
        // Only another writer's open refuses this share mode: another run
        // holds the file.
        if (error == ERROR_SHARING_VIOLATION) {
            return cannot_open(name, "another conversion is running", exit_code::busy);
        }
        return cannot_open(name, error_text(error));
    }
    const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    if (auto problem = regular_file_problem(held->file.get()); !problem.empty()) {
        return cannot_open(name, std::move(problem));
    }
    return {target_handle{std::move(held)}, std::nullopt, created};
}

replacement_file::replacement_file(target_handle target, std::string name,
                                   replacement_options options)
    : body_{std::make_unique<body>(std::move(target), std::move(name), options)}
{
}

replacement_file::~replacement_file() = default;

byte_writer& replacement_file::writer()
{
    return *body_->writer_;
}

void replacement_file::commit()
{
    body_->commit();
}

void replacement_file::discard()
{
    body_->discard();
}

const std::string& replacement_file::ownership_note() const
{
    return body_->ownership_note_;
}

std::string replacement_file::target_path() const
{
    return body_->name_;
}

const std::string& replacement_file::backup_path() const
{
    return body_->backup_path_;
}

replacement_file::body::body(target_handle target, std::string name, replacement_options options)
    : target_{target.held()}, held_{std::move(target)}, name_{std::move(name)}, options_{options}
{
    const auto final_path = final_path_of(target_.file.get());
    if (final_path.empty()) {
        throw failure{exit_code::cannot_create, name_, last_error_text()};
    }
    place_ = place_of(final_path);

    // Shared for deleting only: no other program opens the records (their
    // digests among them) while they are written.  A hard link needs no
    // share.  Windows removes it however the run ends, so it is not armed.
    const auto error = create_exclusively(
        place_,
        [this](const std::wstring& path) {
            temporary_ = unique_handle{::CreateFileW(
                path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr)};
            return static_cast<bool>(temporary_);
        },
        temporary_path_);
    if (error != 0) {
        throw failure{exit_code::cannot_create, name_, error_text(error)};
    }
    writer_.emplace(temporary_.get(), name_);
}

void replacement_file::body::copy_to_committed_name()
{
    unique_handle copy;
    if (const auto error = committed_.create(place_, copy); error != 0) {
        throw failure{exit_code::io_error, name_, error_text(error)};
    }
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

void replacement_file::body::commit()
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
        keep_as_backup(place_, name_);
        backup_path_ = name_ + "~";
    }
    if (committed_.link(temporary_path_, place_) != 0) {
        copy_to_committed_name();
    }
    // The first name goes with the handle that was opened for delete-on-close.
    temporary_.close(name_);
    if (const auto error = committed_.rename_to(place_.path(), !options_.target_created);
        error != 0) {
        throw failure{exit_code::io_error, name_, error_text(error)};
    }
}

void replacement_file::body::discard()
{
    // The file being written vanishes with its delete-on-close handle; only
    // a second name made for the commit needs removing.
    if (temporary_) {
        ::CloseHandle(temporary_.release());
    }
    if (committed_.path().empty()) {
        return;
    }
    const auto left = committed_.path();
    if (const auto error = committed_.remove(); error != 0) {
        throw failure{exit_code::io_error, narrow_name(place_of(left).name),
                      "the temporary file could not be removed: " + error_text(error)};
    }
}

}  // namespace t2w::host
