#include "host/signal_cleanup.hpp"

#include "host/common/descriptors.hpp"
#include "host/common/signal_cleanup.hpp"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace t2w::host {
namespace {

// The handler may only make async-signal-safe calls, so each name it
// removes (in the open folder whose descriptor is armed with it) lives in a
// static buffer beside that descriptor, armed by a flag; a `signal_block`
// blocks the handled signals.
std::array<std::array<char, max_cleanup_name + 1>, cleanup_slots> pending_names{};
std::array<volatile std::sig_atomic_t, cleanup_slots> pending_folders{};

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
    const auto& seen = handlers_see;
    write_ending(
        seen.lines, seen.summary, seen.replaced != 0, seen.created != 0, signal_number == SIGPIPE,
        static_cast<std::uint32_t>(128 + signal_number),
        [](std::string_view line) { write_some(STDERR_FILENO, line); },
        [](std::string_view text) { write_while_taken(handlers_see.summary.file, text); });
    for (std::size_t slot = 0; slot < cleanup_slots; ++slot) {
        if (seen.armed[slot] != 0) {
            ::unlinkat(pending_folders[slot], pending_names[slot].data(), 0);
        }
    }
    // The handler was installed with SA_RESETHAND; the re-raised signal is
    // delivered on return, with the default action.
    ::raise(signal_number);
}

}  // namespace

// A signal's handler runs in place of the run: no output is under way
// beside it, and a turn has nothing to count.
output_turn::output_turn() = default;
output_turn::~output_turn() {}

// The old mask is kept and put back, so blocks can nest; a signal held back meanwhile arrives when
// the outermost one ends.
signal_block::signal_block()
{
    const sigset_t set = handled_set();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

signal_block::~signal_block()
{
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void keep_cleanup_name(std::size_t slot, int folder, std::string_view name)
{
    const auto length = std::min(name.size(), max_cleanup_name);
    std::memcpy(pending_names[slot].data(), name.data(), length);
    pending_names[slot][length] = '\0';
    pending_folders[slot] = folder;
}

void install_signal_handlers(const signal_lines& lines)
{
    handlers_see.lines = lines;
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
