#include "host/posix/background_writer.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

namespace t2w::host {
namespace {

// The converter's hand-off; a build that measures another names it in
// T2W_HAND_OFF.
#ifdef T2W_HAND_OFF
constexpr auto chosen_hand_off = static_cast<hand_off>(T2W_HAND_OFF);
#else
constexpr auto chosen_hand_off = hand_off::caller;
#endif

// How often the calling thread has been taken off its processor for
// another; 0 where the system does not say.
long times_preempted() noexcept
{
    struct rusage usage {};
    return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : 0;
}

}  // namespace

background_writer::background_writer(int file, std::string name, std::size_t capacity, hand_off how)
    : file_{file, std::move(name), capacity}, unit_{capacity / 2},
      held_most_{how == hand_off::caller ? 1 : most_held}, block_size_{how == hand_off::caller
                                                                           ? unit_ + unit_ / 64
                                                                           : unit_},
      without_thread_{how == hand_off::caller}, how_{how}
{
}

background_writer::background_writer(int file, std::string name, std::size_t capacity)
    : background_writer{file, std::move(name), capacity, chosen_hand_off}
{
}

background_writer::~background_writer()
{
    if (!thread_.joinable()) {
        return;
    }
    {
        // Set under the mutex, so that the change cannot fall between the thread's test of its
        // condition and its sleep, where the notification would be lost.
        const std::lock_guard lock{mutex_};
        stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

void background_writer::start_thread()
{
    started_ = true;
    if (without_thread_) {
        return;
    }
    // The thread inherits the mask of the thread that starts it: every
    // signal is blocked while it starts, and so for the thread's life.
    sigset_t every_signal;
    sigset_t previous;
    ::sigfillset(&every_signal);
    ::pthread_sigmask(SIG_SETMASK, &every_signal, &previous);
    try {
        thread_ = std::thread{[this] { write_held(); }};
    } catch (const std::system_error&) {
        without_thread_ = true;
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

std::size_t
background_writer::next_write(std::array<std::span<const byte>, most_held + 1>& pieces) const
{
    // Less than a whole write goes too when everything is to be written,
    // or when the caller waits for a block that it would not free.
    const auto to_grid = unit_ - static_cast<std::size_t>(offset_ % unit_);
    if (held_bytes_ == 0 || (held_bytes_ < to_grid && !draining_ && held_count_ <= held_most_)) {
        return 0;
    }
    auto wanted = std::min(held_bytes_, to_grid);
    std::size_t count = 0;
    for (std::size_t i = 0; wanted != 0; ++i) {
        auto block = held_[(first_held_ + i) % held_.size()];
        if (i == 0) {
            block = block.subspan(first_written_);
        }
        const auto taken = std::min(block.size(), wanted);
        pieces[count++] = block.first(taken);
        wanted -= taken;
    }
    return count;
}

void background_writer::written(std::size_t bytes)
{
    offset_ += bytes;
    held_bytes_ -= bytes;
    // If 50 bytes were written and the first block had 40 left, that block leaves the ring and
    // first_written_ becomes 10 in the next. A block finished exactly leaves too.
    while (bytes != 0) {
        const auto left = held_[first_held_].size() - first_written_;
        if (bytes < left) {
            first_written_ += bytes;
            return;
        }
        bytes -= left;
        first_written_ = 0;
        first_held_ = (first_held_ + 1) % held_.size();
        --held_count_;
    }
}

void background_writer::write_held()
{
    std::array<std::span<const byte>, most_held + 1> pieces{};
    std::unique_lock lock{mutex_};
    for (;;) {
        std::size_t count = 0;
        queued_.wait(lock, [&] { return stopping_ || (count = next_write(pieces)) != 0; });
        if (stopping_) {
            return;
        }
        lock.unlock();
        auto failed = write_out(pieces, count);
        const auto preempted = how_ == hand_off::while_thread_pays ? times_preempted() : 0;
        lock.lock();
        taken_off(pieces, count, std::move(failed));
        thread_preempted_ = preempted;
        if (caller_waiting_) {
            // Woken without the lock held, the caller need not sleep again
            // at once for it.
            lock.unlock();
            written_.notify_one();
            lock.lock();
        }
    }
}

void background_writer::taken_off(const std::array<std::span<const byte>, most_held + 1>& pieces,
                                  std::size_t count, std::exception_ptr failed)
{
    if (failed) {
        failure_ = std::move(failed);
        held_ = {};
        held_count_ = 0;
        held_bytes_ = 0;
        first_written_ = 0;
    } else {
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bytes += pieces[i].size();
        }
        written(bytes);
    }
}

std::exception_ptr
background_writer::write_out(const std::array<std::span<const byte>, most_held + 1>& pieces,
                             std::size_t count) noexcept
{
    // An exception that left the thread's function would end the program, so it is carried back as
    // a value.
    try {
        file_.write_pieces(std::span{pieces}.first(count));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void background_writer::write_here() noexcept
{
    std::array<std::span<const byte>, most_held + 1> pieces{};
    // Ends because each pass either takes bytes off the ring or, on failure, empties it. Both
    // callers hold the mutex.
    while (const auto count = next_write(pieces)) {
        taken_off(pieces, count, write_out(pieces, count));
    }
}

void background_writer::write_block(std::span<const byte> bytes)
{
    if (!started_) {
        start_thread();
    }
    std::unique_lock lock{mutex_};
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    if (bytes.empty()) {
        return;
    }
    held_[(first_held_ + held_count_) % held_.size()] = bytes;
    ++held_count_;
    held_bytes_ += bytes.size();
    if (without_thread_) {
        write_here();
    } else if (held_count_ > held_most_) {
        // The caller builds next in the block given `held_most_` blocks ago.
        lock.unlock();
        queued_.notify_one();
        lock.lock();
        if (held_count_ > held_most_) {
            const bool counting = how_ == hand_off::while_thread_pays;
            const auto waited_from = counting ? std::chrono::steady_clock::now()
                                              : std::chrono::steady_clock::time_point{};
            const auto preempted_before = thread_preempted_;
            wait_for_written([this] { return held_count_ <= held_most_; }, lock);
            // A long wait in which the thread was preempted is one for a
            // processor; one in which it only slept was for the disk, which
            // the caller would have waited for too.
            if (counting && thread_preempted_ != preempted_before &&
                std::chrono::steady_clock::now() - waited_from > long_wait &&
                ++long_waits_ > long_waits_taken) {
                take_over_writes(lock);
            }
        }
    } else if (held_bytes_ >= unit_) {
        lock.unlock();
        queued_.notify_one();
        return;  // a failure is thrown by the next call
    }
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void background_writer::take_over_writes(std::unique_lock<std::mutex>& lock)
{
    stopping_ = true;
    lock.unlock();
    queued_.notify_one();
    thread_.join();
    lock.lock();
    stopping_ = false;
    without_thread_ = true;
    write_here();
}

template <class Done>
void background_writer::wait_for_written(const Done& done, std::unique_lock<std::mutex>& lock)
{
    caller_waiting_ = true;
    written_.wait(lock, done);
    caller_waiting_ = false;
}

void background_writer::release_blocks() noexcept
{
    std::unique_lock lock{mutex_};
    // Lets next_write accept an end shorter than the grid asks for; reset below, so that later
    // blocks gather into whole writes again.
    draining_ = true;
    if (without_thread_) {
        write_here();
    } else if (thread_.joinable()) {
        queued_.notify_one();
        wait_for_written([this] { return held_count_ == 0; }, lock);
    }
    draining_ = false;
}

void background_writer::wait_until_done()
{
    release_blocks();
    const std::lock_guard lock{mutex_};
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

// Pieces other than blocks go out at once, so that the blocks after them
// follow them in the file; the writes after them end on the grid again.
void background_writer::write(std::span<const byte> bytes)
{
    wait_until_done();
    file_.write(bytes);
    // write_pieces goes straight to the descriptor, so bytes left in the buffer of file_ would
    // land after the next block.
    file_.flush();
    const std::lock_guard lock{mutex_};
    offset_ += bytes.size();
}

std::span<byte> background_writer::reserve(std::size_t size)
{
    wait_until_done();
    return file_.reserve(size);
}

void background_writer::commit_reserved(std::size_t size)
{
    wait_until_done();
    file_.commit_reserved(size);
    file_.flush();
    const std::lock_guard lock{mutex_};
    offset_ += size;
}

void background_writer::flush()
{
    wait_until_done();
    file_.flush();
}

}  // namespace t2w::host
