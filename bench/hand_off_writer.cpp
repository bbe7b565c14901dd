/*
 * Moves a file's block writes to a second thread, and falls back to the caller's own when there is
 * none. A block goes from `write_block` into `held_` under `mutex_`; `write_held` wakes on
 * `queued_`, makes the write with the mutex released, and signals `written_` if the caller sleeps.
 * `failure_` carries an exception back to be rethrown on the caller's thread. `write`, `reserve`,
 * `commit_reserved` and `flush` first drain `held_`, so that the thread is idle while the caller
 * uses `file_` itself.
 */
#include "hand_off_writer.hpp"

#include <chrono>
#include <system_error>
#include <utility>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

namespace t2w::host {
namespace {

// How often the calling thread has been taken off its processor for
// another; 0 where the system does not say.
long times_preempted() noexcept
{
    struct rusage usage {};
    return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : 0;
}

}  // namespace

std::unique_ptr<byte_writer> make_hand_off_writer(int file, std::string name, std::size_t capacity,
                                                  hand_off how)
{
    if (how == hand_off::caller) {
        return std::make_unique<block_writer>(file, std::move(name), capacity);
    }
    return std::make_unique<hand_off_writer>(file, std::move(name), capacity,
                                             how == hand_off::while_thread_pays);
}

#ifdef T2W_HAND_OFF
// A design build's writer of the temporary file, in place of the
// converter's own.
std::unique_ptr<byte_writer> make_target_writer(native_file file, std::string name,
                                                std::size_t capacity, std::uint64_t write_back_step)
{
    // The number follows the order of the enumerators: 0 is `thread`, 2 is `while_thread_pays`,
    // and 1, `caller`, stops the build at the assertion.
    constexpr auto how = static_cast<hand_off>(T2W_HAND_OFF);
    static_assert(how != hand_off::caller, "the converter's own design is built without it");
    auto writer = std::make_unique<hand_off_writer>(file, std::move(name), capacity,
                                                    how == hand_off::while_thread_pays);
    writer->start_write_back_every(write_back_step);
    return writer;
}
#endif

hand_off_writer::hand_off_writer(int file, std::string name, std::size_t capacity,
                                 bool while_it_pays)
    : file_{file, std::move(name), capacity}, held_{capacity / 2, 2}, while_it_pays_{while_it_pays}
{
}

hand_off_writer::~hand_off_writer()
{
    if (!thread_.joinable()) {
        return;
    }
    {
        // Set under the mutex, so that the thread cannot test its condition, miss the change and
        // then sleep through the notification.
        const std::lock_guard lock{mutex_};
        stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

void hand_off_writer::start_thread()
{
    // Set before the attempt, so that where no thread can be had it is asked for once, not at each
    // block.
    started_ = true;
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

void hand_off_writer::write_held()
{
    held_blocks::pieces pieces{};
    std::unique_lock lock{mutex_};
    for (;;) {
        std::size_t count = 0;
        // The condition also fetches the work: the test that ends the wait fills `pieces` and
        // `count` under the lock. `stopping_` comes first, so a stop leaves the blocks still held
        // unwritten.
        queued_.wait(
            lock, [&] { return stopping_ || (count = held_.next_write(pieces, draining_)) != 0; });
        if (stopping_) {
            return;
        }
        // The slow part runs unlocked, so that the caller can add a block meanwhile.
        lock.unlock();
        auto failed = write_out(pieces, count);
        const auto preempted = while_it_pays_ ? times_preempted() : 0;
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

void hand_off_writer::taken_off(const held_blocks::pieces& pieces, std::size_t count,
                                std::exception_ptr failed)
{
    if (failed) {
        failure_ = std::move(failed);
        held_.drop();
    } else {
        held_.taken_off(pieces, count);
    }
}

// An exception that left the thread's function would end the process, so it is returned as a value
// for `taken_off` to keep.
std::exception_ptr hand_off_writer::write_out(const held_blocks::pieces& pieces,
                                              std::size_t count) noexcept
{
    try {
        file_.write_pieces(std::span{pieces}.first(count));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void hand_off_writer::write_here() noexcept
{
    held_blocks::pieces pieces{};
    // Needs `mutex_` held, or no thread running. A failed write drops what is held, which also
    // ends the loop.
    while (const auto count = held_.next_write(pieces, draining_)) {
        taken_off(pieces, count, write_out(pieces, count));
    }
}

void hand_off_writer::write_block(std::span<const byte> bytes)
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
    held_.add(bytes);
    if (without_thread_) {
        write_here();
    } else if (held_.count() > held_.most_held()) {
        // The caller builds next in the block given `most_held` blocks ago.
        lock.unlock();
        queued_.notify_one();
        lock.lock();
        // The thread may have finished a write while the lock was free; then there is no wait to
        // make or to time.
        if (held_.count() > held_.most_held()) {
            const auto waited_from = while_it_pays_ ? std::chrono::steady_clock::now()
                                                    : std::chrono::steady_clock::time_point{};
            // The count is cumulative, so only a change across the wait matters: 3 before and 5
            // after a wait of 2.4 ms is counted, 3 and 3 is not. The fifth counted wait ends the
            // thread, as the increment comes before the comparison with 4.
            const auto preempted_before = thread_preempted_;
            wait_for_written([this] { return held_.count() <= held_.most_held(); }, lock);
            // A long wait in which the thread was preempted is one for a
            // processor; one in which it only slept was for the disk, which
            // the caller would have waited for too.
            if (while_it_pays_ && thread_preempted_ != preempted_before &&
                std::chrono::steady_clock::now() - waited_from > long_wait &&
                ++long_waits_ > long_waits_taken) {
                take_over_writes(lock);
            }
        }
    } else if (held_.bytes() >= held_.unit()) {
        lock.unlock();
        queued_.notify_one();
        return;  // a failure is thrown by the next call
    }
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void hand_off_writer::take_over_writes(std::unique_lock<std::mutex>& lock)
{
    stopping_ = true;
    // Released before the join, because the thread needs the mutex to see `stopping_` and return;
    // joining with it held would never end.
    lock.unlock();
    queued_.notify_one();
    thread_.join();
    lock.lock();
    stopping_ = false;
    without_thread_ = true;
    write_here();
}

template <class Done>
void hand_off_writer::wait_for_written(const Done& done, std::unique_lock<std::mutex>& lock)
{
    caller_waiting_ = true;
    written_.wait(lock, done);
    caller_waiting_ = false;
}

void hand_off_writer::release_blocks() noexcept
{
    std::unique_lock lock{mutex_};
    draining_ = true;
    if (without_thread_) {
        write_here();
    } else if (thread_.joinable()) {
        queued_.notify_one();
        // A failure ends this wait too, since it drops what is held; `wait_until_done` throws it
        // afterwards, as this function cannot.
        wait_for_written([this] { return held_.count() == 0; }, lock);
    }
    draining_ = false;
}

void hand_off_writer::wait_until_done()
{
    release_blocks();
    const std::lock_guard lock{mutex_};
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void hand_off_writer::write(std::span<const byte> bytes)
{
    // With nothing held the thread has no write to make, and `file_` is the caller's until the
    // next `write_block`. The flush sends these bytes out ahead of later blocks, and `skip` tells
    // `held_` of bytes that did not pass through it.
    wait_until_done();
    file_.write(bytes);
    file_.flush();
    const std::lock_guard lock{mutex_};
    held_.skip(bytes.size());
}

std::span<byte> hand_off_writer::reserve(std::size_t size)
{
    wait_until_done();
    return file_.reserve(size);
}

void hand_off_writer::commit_reserved(std::size_t size)
{
    wait_until_done();
    file_.commit_reserved(size);
    file_.flush();
    const std::lock_guard lock{mutex_};
    held_.skip(size);
}

void hand_off_writer::flush()
{
    wait_until_done();
    file_.flush();
}

}  // namespace t2w::host
