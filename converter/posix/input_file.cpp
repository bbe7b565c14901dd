#include "input_file.hpp"

#include "failure.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t2w::host {

std::string regular_file_problem(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return error_text(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return error_text(EISDIR);
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a regular file";
    }
    return {};
}

opened_input input_file::open(const std::string& name, const std::string& shown_name)
{
    unique_fd fd{::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (!fd) {
        return {nullptr, error_text(errno)};
    }
    auto problem = regular_file_problem(fd.get());
    // Reads block as usual once the file is known to be a regular one.
    if (problem.empty() && ::fcntl(fd.get(), F_SETFL, 0) != 0) {
        problem = error_text(errno);
    }
    if (!problem.empty()) {
        return {nullptr, std::move(problem)};
    }
    opened_input opened;
    opened.file =
        std::make_unique<input_file>(std::move(fd), shown_name.empty() ? name : shown_name);
    return opened;
}

std::unique_ptr<input_file> input_file::open_or_throw(const std::string& name,
                                                      const std::string& shown_name)
{
    auto opened = open(name, shown_name);
    if (!opened.file) {
        throw failure{exit_code::no_input, shown_name.empty() ? name : shown_name, opened.reason};
    }
    return std::move(opened.file);
}

std::unique_ptr<input_file> input_file::standard_input(const std::string& name)
{
    // A duplicate, so that closing the file leaves descriptor 0 alone.
    unique_fd fd{::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)};
    if (!fd) {
        throw failure{exit_code::no_input, name, error_text(errno)};
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        throw failure{exit_code::no_input, name, error_text(errno)};
    }
    if (S_ISDIR(status.st_mode)) {
        throw failure{exit_code::no_input, name, error_text(EISDIR)};
    }
    return std::make_unique<input_file>(std::move(fd), name, !S_ISREG(status.st_mode));
}

input_file::input_file(unique_fd fd, std::string name, bool streamed)
    : fd_{std::move(fd)}, name_{std::move(name)}, streamed_{streamed}, buffer_(io_buffer_size)
{
}

std::uint64_t input_file::size()
{
    if (streamed_) {
        return 0;
    }
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0) {
        throw failure{exit_code::io_error, name_, error_text(errno)};
    }
    return static_cast<std::uint64_t>(status.st_size);
}

void input_file::seek(std::uint64_t offset)
{
    if (streamed_) {
        // A stream only goes forward, except within what it still holds.
        if (offset < buffer_start_) {
            throw failure{exit_code::io_error, name_, "cannot go back in a stream"};
        }
        while (offset - buffer_start_ > buffer_used_) {
            position_ = buffer_used_;
            if (!refill()) {
                break;
            }
        }
        position_ =
            static_cast<std::size_t>(std::min<std::uint64_t>(offset - buffer_start_, buffer_used_));
        return;
    }
    // A jump inside what is buffered costs nothing; any other starts a new
    // buffer at the offset, read on demand.
    if (offset >= buffer_start_ && offset - buffer_start_ <= buffer_used_) {
        position_ = static_cast<std::size_t>(offset - buffer_start_);
        return;
    }
    buffer_start_ = offset;
    buffer_used_ = 0;
    position_ = 0;
}

bool input_file::refill()
{
    if (streamed_) {
        return refill_stream();
    }
    buffer_start_ += buffer_used_;
    buffer_used_ = 0;
    position_ = 0;
    for (;;) {
        const auto got =
            ::pread(fd_.get(), buffer_.data(), buffer_.size(), static_cast<off_t>(buffer_start_));
        if (got >= 0) {
            buffer_used_ = static_cast<std::size_t>(got);
            return got > 0;
        }
        if (errno != EINTR) {
            throw failure{exit_code::io_error, name_, error_text(errno)};
        }
    }
}

// The start of a stream stays in the buffer until the buffer is full, so
// the first record can be read again after the length unit has been.  A
// read takes what the writer has sent so far: a record is handled as soon
// as it has arrived.
bool input_file::refill_stream()
{
    if (buffer_used_ == buffer_.size()) {
        buffer_start_ += buffer_used_;
        buffer_used_ = 0;
        position_ = 0;
    }
    for (;;) {
        const auto got =
            ::read(fd_.get(), buffer_.data() + buffer_used_, buffer_.size() - buffer_used_);
        if (got >= 0) {
            buffer_used_ += static_cast<std::size_t>(got);
            return got > 0;
        }
        if (errno != EINTR) {
            throw failure{exit_code::io_error, name_, error_text(errno)};
        }
    }
}

std::size_t input_file::read(std::span<byte> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        if (position_ == buffer_used_ && !refill()) {
            break;
        }
        const auto take = std::min(out.size() - done, buffer_used_ - position_);
        std::memcpy(out.data() + done, buffer_.data() + position_, take);
        position_ += take;
        done += take;
    }
    return done;
}

}  // namespace t2w::host
