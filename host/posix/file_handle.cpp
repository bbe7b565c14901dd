#include "host/file_handle.hpp"

#include "host/posix/descriptors.hpp"

#include "failure.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace t2w::host {

std::string error_text(int error)
{
    return std::strerror(error);
}

unique_file::unique_file(int file) : file_{file < 0 ? no_file : file} {}

unique_file& unique_file::operator=(unique_file&& other) noexcept
{
    if (this != &other) {
        if (file_ >= 0) {
            ::close(file_);
        }
        file_ = other.release();
    }
    return *this;
}

unique_file::~unique_file()
{
    if (file_ >= 0) {
        ::close(file_);
    }
}

void unique_file::close(const std::string& name)
{
    // Linux releases the descriptor even when close fails, so it is never
    // retried.
    if (::close(release()) != 0) {
        throw failure{exit_code::io_error, name, error_text(errno), errno};
    }
}

file_writer::file_writer(int file, std::string name, std::size_t capacity)
    : buffered_writer{capacity}, file_{file}, name_{std::move(name)}
{
}

void file_writer::write_out(std::span<const byte> bytes)
{
    while (!bytes.empty()) {
        const auto written = ::write(file_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw failure{exit_code::io_error, name_, error_text(errno), errno};
        }
        if (written == 0) {
            throw failure{exit_code::io_error, name_, error_text(EIO), EIO};
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        written_ += static_cast<std::uint64_t>(written);
    }
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    if (write_back_step_ != 0 && written_ - write_back_from_ >= write_back_step_) {
        // A failure here changes nothing: the final fsync reports any.
        (void)::sync_file_range(file_, static_cast<off_t>(write_back_from_),
                                static_cast<off_t>(written_ - write_back_from_),
                                SYNC_FILE_RANGE_WRITE);
        write_back_from_ = written_;
    }
#endif
}

}  // namespace t2w::host
