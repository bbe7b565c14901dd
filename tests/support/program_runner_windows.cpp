// The test runner on Windows: CreateProcessW with the standard handles
// redirected, in place of fork and exec.
#include "program_runner.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <windows.h>

namespace t2w::testing {
namespace {

// The text is taken in the process's ANSI code page. The first call only measures and the second
// fills the buffer. Empty text makes both calls return 0, which gives an empty string.
std::wstring widen(const std::string& text)
{
    const int size =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& argument)
{
    // An empty argument still needs its quotes, or it would vanish from the command line.
    // Backslashes alone need none: C:\a goes through unchanged.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    // Backslashes are held back until the next character is known, because the parser treats them
    // specially only before a quote.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n+1, so one backslash and a quote go out as three
        // backslashes and the quote. Before any other character the count stays as it was.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // These now stand before the closing quote. Undoubled, an odd number would turn that quote
    // into a literal one and run the argument into the next.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// Sole owner of one Win32 handle. Null means none, and INVALID_HANDLE_VALUE is folded into it.
// Copying is deleted so that no handle is closed twice.
class handle {
public:
    explicit handle(HANDLE h = nullptr) : h_{h == INVALID_HANDLE_VALUE ? nullptr : h} {}
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    ~handle() { reset(); }
    void reset(HANDLE h = nullptr)
    {
        if (h_ != nullptr) {
            ::CloseHandle(h_);
        }
        h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }
    [[nodiscard]] HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

SECURITY_ATTRIBUTES inheritable()
{
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = TRUE;
    return attributes;
}

// The caller must take ownership of the raw handle returned. Failure throws, so
// INVALID_HANDLE_VALUE never comes back. The share flags let others open or delete the file while
// the child has it.
HANDLE open_for_child(const fs::path& path, DWORD access, DWORD disposition)
{
    auto attributes = inheritable();
    const HANDLE h =
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw std::runtime_error{"cannot open " + path.string() + " for the child"};
    }
    return h;
}

// Blocks until the last write end is closed, so the runner must have dropped its own copy first. A
// failed read counts as the end.
std::string read_pipe(HANDLE pipe)
{
    std::string text;
    char chunk[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
        text.append(chunk, got);
    }
    return text;
}

}  // namespace

scratch_dir::scratch_dir()
{
    // The counter separates directories within this process and the process id separates processes
    // running side by side.
    static std::atomic<unsigned> counter{0};
    const auto base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate =
            base / ("t2w-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(++counter) + "-" + std::to_string(::GetTickCount64() % 100000));
        // False means the directory already exists, perhaps left by an earlier process with the
        // same id, and the next number is tried.
        if (fs::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error{"cannot make a scratch directory"};
}

scratch_dir::~scratch_dir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string system_message(unsigned long error)
{
    char text[1024] = {};
    // No insert arguments are passed, so placeholders must be left alone. On failure the length is
    // 0 and the message comes back empty.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
        nullptr, error, 0, text, sizeof text, nullptr);
    std::string message{text, length};
    while (!message.empty() &&
           (message.back() == ' ' || message.back() == '\r' || message.back() == '\n')) {
        message.pop_back();
    }
    // As the programs quote it: without the sentence's full stop.
    if (!message.empty() && message.back() == '.') {
        message.pop_back();
    }
    return message;
}

run_result run_program(const fs::path& directory, const run_options& options)
{
    // Refused rather than ignored, so that a test cannot pass without the condition it asked for.
    if (options.file_size_limit || !options.wrapper.empty() || options.unprivileged ||
        options.converse || options.address_space_limit || !options.folder.empty() ||
        options.stdout_terminal || !options.ignored_signals.empty()) {
        throw std::runtime_error{"this run option needs a POSIX host"};
    }
    // The program goes first and quoted, since CreateProcessW gets no application name below and
    // takes it from the command line.
    std::wstring command_line =
        quoted(widen(options.program.empty() ? converter_path() : options.program));
    for (const auto& argument : options.arguments) {
        command_line += L' ';
        command_line += quoted(widen(argument));
    }

    // Numbered, so that a run started while another runs in the same
    // directory has files of its own.
    static std::atomic<unsigned> runs{0};
    // For a directory x/d and run 3 the files are x/d.3.out and x/d.3.err: beside the directory,
    // so the run's own folder gains nothing.
    const auto stem = directory.filename().string() + "." + std::to_string(++runs);
    const auto out_file = directory.parent_path() / (stem + ".out");
    const auto err_file = directory.parent_path() / (stem + ".err");

    handle in;
    handle feed;
    if (options.stdin_bytes) {
        // Both ends start inheritable, then the write end loses that. A child holding a write end
        // to its own input would never see it finish.
        auto attributes = inheritable();
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (::CreatePipe(&read_end, &write_end, &attributes, 0) == 0) {
            throw std::runtime_error{"CreatePipe failed"};
        }
        ::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
        in.reset(read_end);
        feed.reset(write_end);
    } else {
        in.reset(open_for_child(L"NUL", GENERIC_READ, OPEN_EXISTING));
    }
    handle err{open_for_child(err_file, GENERIC_WRITE, CREATE_ALWAYS)};
    handle out;
    handle stall_read;
    // Nothing reads this pipe until while_running has returned, so a child that writes more than
    // the pipe holds stays blocked until then.
    if (options.stall_stdout) {
        auto attributes = inheritable();
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (::CreatePipe(&read_end, &write_end, &attributes, 0) == 0) {
            throw std::runtime_error{"CreatePipe failed"};
        }
        ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        stall_read.reset(read_end);
        out.reset(write_end);
    } else if (!options.close_stdout) {
        out.reset(open_for_child(options.stdout_path ? fs::path{*options.stdout_path} : out_file,
                                 GENERIC_WRITE, CREATE_ALWAYS));
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    // A missing standard output is the null handle, which every write fails
    // on, as on a closed descriptor.
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         directory.c_str(), &startup, &process) == 0) {
        throw std::runtime_error{"CreateProcessW failed: " + system_message(::GetLastError())};
    }
    handle process_handle{process.hProcess};
    handle thread_handle{process.hThread};
    // The child holds its own copies; the pipe sees its end once the child's
    // copy is the only writer left.
    out.reset();
    err.reset();
    // With the runner's read end gone, a child that exits without reading everything makes the
    // feeder's write fail instead of blocking it for good.
    in.reset();
    // The bytes go in from a thread of their own, so that a child that
    // writes before it has read everything cannot block the runner.
    std::thread feeder;
    if (options.stdin_bytes) {
        // The thread borrows feed and options by reference, so it is joined before the function
        // returns.
        feeder = std::thread{[&feed, &options] {
            const auto& bytes = *options.stdin_bytes;
            std::size_t done = 0;
            while (done < bytes.size()) {
                DWORD written = 0;
                if (::WriteFile(feed.get(), bytes.data() + done,
                                static_cast<DWORD>(bytes.size() - done), &written, nullptr) == 0) {
                    // The child has stopped reading; the bytes left over are dropped and the run
                    // goes on.
                    break;
                }
                done += written;
            }
            // Closing the only write end is what gives the child end of file, at once when
            // stdin_bytes is empty.
            feed.reset();
        }};
    }

    if (options.while_running) {
        options.while_running(static_cast<int>(process.dwProcessId));
    }
    std::string stalled_out;
    if (options.stall_stdout) {
        // This must come before the wait, as a child blocked on a full pipe would never exit. On a
        // hang-up the read end closes unread and the child's writes fail.
        if (!options.hang_up_stdout) {
            stalled_out = read_pipe(stall_read.get());
        }
        stall_read.reset();
    }
    ::WaitForSingleObject(process_handle.get(), INFINITE);
    if (feeder.joinable()) {
        feeder.join();
    }
    DWORD status = 0;
    ::GetExitCodeProcess(process_handle.get(), &status);

    run_result result;
    // Large status codes turn negative: 0xC0000005 becomes -1073741819.
    result.exit_code = static_cast<int>(status);
    if (options.stall_stdout) {
        // Output sent to a caller's stdout_path is not read back, so result.out stays empty for it
        // and for a closed output.
        result.out = std::move(stalled_out);
    } else if (!options.stdout_path && !options.close_stdout) {
        const auto bytes = read_file(out_file);
        result.out.assign(bytes.begin(), bytes.end());
    }
    const auto err_bytes = read_file(err_file);
    result.err.assign(err_bytes.begin(), err_bytes.end());
    std::error_code ignored;
    fs::remove(out_file, ignored);
    fs::remove(err_file, ignored);
    return result;
}

}  // namespace t2w::testing
