#include "host/file_handle.hpp"

#include "host/common/descriptors.hpp"

#include "failure.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace t2w::host {

std::string error_text(int error)
{
    return std::strerror(error);
}

failure system_failure(exit_code code, const std::string& object)
{
    return system_failure(code, object, errno);
}

namespace {

// Whether `written`, what write or writev returned, is a count of bytes
// written; false for a call interrupted before it wrote, to be made again.
// A failure, or a write that took nothing, throws.
bool wrote(ssize_t written, const std::string& name)
{
    if (written > 0) {
        return true;
    }
    if (written < 0 && errno == EINTR) {
        return false;
    }
    throw system_failure(exit_code::io_error, name, written < 0 ? errno : EIO);
}

}  // namespace

unique_file::unique_file(int file) : file_{file < 0 ? no_file : file} {}

bool close_file(int file)
{
    // Linux releases the descriptor even when close fails, so it is never
    // retried.
    return ::close(file) == 0;
}

std::size_t write_once(int file, std::span<const byte> bytes, const std::string& name)
{
    const auto written = ::write(file, bytes.data(), bytes.size());
    return wrote(written, name) ? static_cast<std::size_t>(written) : 0;
}

std::size_t write_some(int file, std::string_view text) noexcept
{
    const auto written = ::write(file, text.data(), text.size());
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

// Blocks go out with writev, the buffered end of the one before at their
// head; everything else with write.
void file_writer::write_out_gathered(std::span<const byte> head, std::span<const byte> body)
{
    const std::array<std::span<const byte>, 2> pieces{head, body};
    write_pieces(pieces);
}

void file_writer::write_pieces(std::span<const std::span<const byte>> pieces)
{
    if (pieces.size() > most_pieces) {
        write_pieces(pieces.first(most_pieces));
        write_pieces(pieces.subspan(most_pieces));
        return;
    }
    std::array<iovec, most_pieces> vector{};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        vector[i] = {const_cast<byte*>(pieces[i].data()), pieces[i].size()};
    }
    std::span<iovec> left{vector.data(), pieces.size()};
    while (!left.empty()) {
        const auto written = ::writev(file_, left.data(), static_cast<int>(left.size()));
        if (!wrote(written, name_)) {
            continue;
        }
        note_written(static_cast<std::uint64_t>(written));
        // What was written comes off the front of the pieces.
        for (auto rest = static_cast<std::size_t>(written); !left.empty();) {
            const auto taken = std::min(rest, left.front().iov_len);
            left.front().iov_base = static_cast<byte*>(left.front().iov_base) + taken;
            left.front().iov_len -= taken;
            rest -= taken;
            if (left.front().iov_len != 0) {
                break;
            }
            left = left.subspan(1);
        }
    }
}

void file_writer::note_written(std::uint64_t bytes)
{
    written_ += bytes;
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
