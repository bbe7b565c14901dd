#include "input_file.hpp"

#include "failure.hpp"

#include <algorithm>
#include <cstring>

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

opened_input input_file::open(const std::string& name)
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
    return {std::make_unique<input_file>(std::move(handle), name), {}};
}

std::unique_ptr<input_file> input_file::open_or_throw(const std::string& name)
{
    auto opened = open(name);
    if (!opened.file) {
        throw failure{exit_code::no_input, name, opened.reason};
    }
    return std::move(opened.file);
}

input_file::input_file(unique_handle handle, std::string name)
    : handle_{std::move(handle)}, name_{std::move(name)}, buffer_(io_buffer_size)
{
}

std::uint64_t input_file::size()
{
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handle_.get(), &size) == 0) {
        throw failure{exit_code::io_error, name_, last_error_text()};
    }
    return static_cast<std::uint64_t>(size.QuadPart);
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
