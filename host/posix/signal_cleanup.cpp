#include "host/posix/signal_cleanup.hpp"

#include "host/signal_cleanup.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace t2w::host {
namespace {

std::array<std::array<char, max_cleanup_name + 1>, cleanup_slots> pending_names{};
std::array<volatile std::sig_atomic_t, cleanup_slots> pending_folders{};
std::array<volatile std::sig_atomic_t, cleanup_slots> armed{};
volatile std::sig_atomic_t replaced = 0;
volatile std::sig_atomic_t created = 0;
// The program's lines, set once before the handlers are installed.
signal_lines lines_said{};
// Changed only with the handlers held off.
signal_summary summary_said{};

void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const auto written = ::write(fd, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

constexpr std::array cleanup_signals{SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGUSR1,
                                     SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

sigset_t handled_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : cleanup_signals) {
        sigaddset(&set, s);
    }
    return set;
}

extern "C" void remove_temporary_and_die(int signal_number)
{
    // Only write(2) and unlinkat(2): nothing else is safe here.
    write_ending(
        lines_said, summary_said, replaced != 0, created != 0, signal_number == SIGPIPE,
        static_cast<std::uint32_t>(128 + signal_number),
        [](std::string_view line) {
            [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, line.data(), line.size());
        },
        [](std::string_view text) { write_all(summary_said.file, text); });
    for (std::size_t slot = 0; slot < cleanup_slots; ++slot) {
        if (armed[slot] != 0) {
            ::unlinkat(pending_folders[slot], pending_names[slot].data(), 0);
        }
    }
    // The handler was installed with SA_RESETHAND; the re-raised signal is
    // delivered on return, with the default action.
    ::raise(signal_number);
}

}  // namespace

signal_block::signal_block()
{
    const sigset_t set = handled_set();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

signal_block::~signal_block()
{
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

int arm_cleanup(int folder, std::string_view name)
{
    for (std::size_t slot = 0; slot < cleanup_slots; ++slot) {
        if (armed[slot] == 0) {
            const auto length = std::min(name.size(), max_cleanup_name);
            std::memcpy(pending_names[slot].data(), name.data(), length);
            pending_names[slot][length] = '\0';
            pending_folders[slot] = folder;
            armed[slot] = 1;
            return static_cast<int>(slot);
        }
    }
    return -1;
}

void disarm_cleanup(int slot)
{
    if (slot >= 0 && static_cast<std::size_t>(slot) < cleanup_slots) {
        armed[static_cast<std::size_t>(slot)] = 0;
    }
}

void note_replaced()
{
    replaced = 1;
}

void target_created()
{
    created = 1;
}

void set_signal_summary(const signal_summary& summary)
{
    const signal_block held;
    summary_said = summary;
}

void install_signal_handlers(const signal_lines& lines)
{
    lines_said = lines;
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    action.sa_mask = handled_set();
    for (const int s : cleanup_signals) {
        struct sigaction previous {};
        ::sigaction(s, nullptr, &previous);
        // A signal the caller chose to ignore stays ignored (nohup).
        if (previous.sa_handler != SIG_IGN) {
            ::sigaction(s, &action, nullptr);
        }
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace t2w::host
