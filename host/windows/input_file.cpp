#include "host/input_file.hpp"

#include "failure.hpp"
#include "host/common/host_failures.hpp"
#include "host/windows/descriptors.hpp"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace t2w::host {

std::optional<failure> not_regular_file(void* file, exit_code code, const std::string& name)
{
    ::SetLastError(NO_ERROR);
    const DWORD type = ::GetFileType(file);
    if (type == FILE_TYPE_DISK) {
        return std::nullopt;
    }
    if (const DWORD error = ::GetLastError(); type == FILE_TYPE_UNKNOWN && error != NO_ERROR) {
        return system_failure(code, name, error);
    }
    return not_regular(code, name);
}

opened<unique_file> input_file::open_on_disk(const std::string& name, const std::string& object)
{
    unique_file handle{::CreateFileW(wide_name(name).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    if (!handle) {
        return {{}, system_failure(exit_code::no_input, object)};
    }
    auto problem = not_regular_file(handle.get(), exit_code::no_input, object);
    return {std::move(handle), std::move(problem)};
}

std::unique_ptr<input_file> input_file::standard_input(const std::string& name)
{
    // Nothing reads it through the C library, but binary mode keeps it from
    // ever turning CR LF into LF should anything do so.
    ::_setmode(::_fileno(stdin), _O_BINARY);
    void* const standard = ::GetStdHandle(STD_INPUT_HANDLE);
    if (standard == nullptr || standard == INVALID_HANDLE_VALUE) {
        throw system_failure(exit_code::no_input, name, ERROR_INVALID_HANDLE);
    }
    // A duplicate, so that closing the file leaves the standard handle alone.
    HANDLE copy = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), standard, ::GetCurrentProcess(), &copy, 0, FALSE,
                          DUPLICATE_SAME_ACCESS) == 0) {
        throw system_failure(exit_code::no_input, name);
    }
    unique_file handle{copy};
    const bool on_disk = ::GetFileType(handle.get()) == FILE_TYPE_DISK;
    return std::make_unique<input_file>(std::move(handle), name, !on_disk);
}

std::uint64_t input_file::size()
{
    if (streamed()) {
        return 0;
    }
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file_.get(), &size) == 0) {
        throw system_failure(exit_code::io_error, name());
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t input_file::fetch(std::uint64_t offset, std::span<byte> out)
{
    // One call takes at most a DWORD's worth; the buffer is far smaller.
    const auto want = static_cast<DWORD>(out.size());
    DWORD got = 0;
    // A stream is read where it stands; a file at the offset, so that a
    // jump costs no seek.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
    if (::ReadFile(file_.get(), out.data(), want, &got, streamed() ? nullptr : &at) == 0) {
        // Reading at an offset past the end says so instead of reading
        // nothing; the writer closing its end of a pipe is the end of the
        // stream.
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF || (streamed() && error == ERROR_BROKEN_PIPE)) {
            return 0;
        }
        throw system_failure(exit_code::io_error, name(), error);
    }
    return got;
}

}  // namespace t2w::host
