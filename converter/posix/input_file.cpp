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

opened_input input_file::open(const std::string& name)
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
    opened.file = std::make_unique<input_file>(std::move(fd), name);
    return opened;
}

std::unique_ptr<input_file> input_file::open_or_throw(const std::string& name)
{
    auto opened = open(name);
    if (!opened.file) {
        throw failure{exit_code::no_input, name, opened.reason};
    }
    return std::move(opened.file);
}

input_file::input_file(unique_fd fd, std::string name)
    : fd_{std::move(fd)}, name_{std::move(name)}, buffer_(io_buffer_size)
{
}

std::uint64_t input_file::size()
{
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0) {
        throw failure{exit_code::io_error, name_, error_text(errno)};
    }
    return static_cast<std::uint64_t>(status.st_size);
}

void input_file::seek(std::uint64_t offset)
{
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
