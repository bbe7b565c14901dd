#include "host/file_handle.hpp"

#include "host/common/folder_names.hpp"
#include "host/windows/descriptors.hpp"

#include "failure.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include <windows.h>

namespace t2w::host {

std::string error_text(unsigned long error)
{
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                             FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return "error " + std::to_string(error);
    }
    std::wstring wide{text, length};
    ::LocalFree(text);
    return narrow_name(message_as_reason(std::move(wide)));
}

failure system_failure(exit_code code, const std::string& object)
{
    return system_failure(code, object, ::GetLastError());
}

std::wstring wide_name(const std::string& name)
{
    if (name.empty()) {
        return {};
    }
    // The first call only measures. The length is passed explicitly, so no terminating null is
    // counted or stored. A failed conversion measures 0 and ends as an empty string.
    const int size =
        ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), size);
    return wide;
}

std::string narrow_name(const std::wstring& name)
{
    if (name.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, name.data(), static_cast<int>(name.size()), narrow.data(),
                          size, nullptr, nullptr);
    return narrow;
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE; storing it as null leaves a single empty
// state for the other methods to test.
unique_file::unique_file(void* file) : file_{file == INVALID_HANDLE_VALUE ? nullptr : file} {}

bool close_file(void* file)
{
    return ::CloseHandle(file) != 0;
}

// Windows has no call to start writing a range out early: the write-back
// step is kept and not used.
void file_writer::note_written(std::uint64_t /*bytes*/) {}

void file_writer::write_out_gathered(std::span<const byte> head, std::span<const byte> body)
{
    buffered_writer::write_out_gathered(head, body);
}

void file_writer::write_pieces(std::span<const std::span<const byte>> pieces)
{
    for (const auto piece : pieces) {
        write_out(piece);
    }
}

std::size_t write_once(void* file, std::span<const byte> bytes, const std::string& name)
{
    // One call takes at most a DWORD's worth; a console takes less.
    const auto chunk =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::numeric_limits<DWORD>::max()));
    DWORD written = 0;
    if (::WriteFile(file, bytes.data(), chunk, &written, nullptr) == 0) {
        throw system_failure(exit_code::io_error, name);
    }
    if (written == 0) {
        throw system_failure(exit_code::io_error, name, ERROR_WRITE_FAULT);
    }
    return written;
}

std::size_t write_some(void* file, std::string_view text) noexcept
{
    const auto chunk =
        static_cast<DWORD>(std::min<std::size_t>(text.size(), std::numeric_limits<DWORD>::max()));
    DWORD written = 0;
    return ::WriteFile(file, text.data(), chunk, &written, nullptr) == 0 ? 0 : written;
}

}  // namespace t2w::host
