#include "input_file.hpp"

#include "failure.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace t2w::host {

std::string regular_file_problem(void* handle)
{
    ::SetLastError(NO_ERROR);
    const DWORD type = ::GetFileType(handle);
    if (type == FILE_TYPE_DISK) {
        return {};
    }
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
        return last_error_text();
    }
    return "not a regular file";
}

opened_input input_file::open(const std::string& name, const std::string& shown_name)
{
    unique_handle handle{::CreateFileW(wide_name(name).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    if (!handle) {
        return {nullptr, last_error_text()};
    }
    auto problem = regular_file_problem(handle.get());
    if (!problem.empty()) {
        return {nullptr, std::move(problem)};
    }
    opened_input opened;
    opened.file =
        std::make_unique<input_file>(std::move(handle), shown_name.empty() ? name : shown_name);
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
    // Nothing reads it through the C library, but binary mode keeps it from
    // ever turning CR LF into LF should anything do so.
    ::_setmode(::_fileno(stdin), _O_BINARY);
    void* const standard = ::GetStdHandle(STD_INPUT_HANDLE);
    if (standard == nullptr || standard == INVALID_HANDLE_VALUE) {
        throw failure{exit_code::no_input, name, error_text(ERROR_INVALID_HANDLE)};
    }
    // A duplicate, so that closing the file leaves the standard handle alone.
    HANDLE copy = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), standard, ::GetCurrentProcess(), &copy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS) == 0) {
        throw failure{exit_code::no_input, name, last_error_text()};
    }
    unique_handle handle{copy};
    const bool on_disk = ::GetFileType(handle.get()) == FILE_TYPE_DISK;
    return std::make_unique<input_file>(std::move(handle), name, !on_disk);
}

input_file::input_file(unique_handle handle, std::string name, bool streamed)
    : handle_{std::move(handle)}, name_{std::move(name)}, streamed_{streamed},
      buffer_(io_buffer_size)
{
}

std::uint64_t input_file::size()
{
    if (streamed_) {
        return 0;
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handle_.get(), &size) == 0) {
        throw failure{exit_code::io_error, name_, last_error_text()};
    }
    return static_cast<std::uint64_t>(size.QuadPart);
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
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(buffer_start_ & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(buffer_start_ >> 32U);
    DWORD got = 0;
    if (::ReadFile(handle_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &got, &at) ==
        0) {
        // Reading at an offset past the end says so instead of reading
        // nothing.
        if (::GetLastError() == ERROR_HANDLE_EOF) {
            return false;
        }
        throw failure{exit_code::io_error, name_, last_error_text()};
    }
    buffer_used_ = got;
    return got > 0;
}

// The start of a stream stays in the buffer until the buffer is full, so
// the first record can be read again after the length unit has been.  A
// read takes what the writer has sent so far.
bool input_file::refill_stream()
{
    if (buffer_used_ == buffer_.size()) {
        buffer_start_ += buffer_used_;
        buffer_used_ = 0;
        position_ = 0;
    }
    DWORD got = 0;
    if (::ReadFile(handle_.get(), buffer_.data() + buffer_used_,
                   static_cast<DWORD>(buffer_.size() - buffer_used_), &got, nullptr) == 0) {
        // The writer closing its end of a pipe is the end of the stream.
        if (::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF) {
            return false;
        }
        throw failure{exit_code::io_error, name_, last_error_text()};
    }
    buffer_used_ += got;
    return got > 0;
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
