#include "host/posix/background_writer.hpp"

#include <system_error>
#include <utility>

#include <pthread.h>
#include <signal.h>

namespace t2w::host {

background_writer::background_writer(int file, std::string name, std::size_t capacity)
    : file_{file, std::move(name), capacity}
{
}

background_writer::~background_writer()
{
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock{mutex_};
        stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

void background_writer::start_thread()
{
    started_ = true;
    // The thread inherits the mask of the thread that starts it: every
    // signal is blocked while it starts, and so for the thread's life.
    sigset_t every_signal;
    sigset_t previous;
    ::sigfillset(&every_signal);
    ::pthread_sigmask(SIG_SETMASK, &every_signal, &previous);
    try {
        thread_ = std::thread{[this] { write_queued(); }};
    } catch (const std::system_error&) {
        without_thread_ = true;
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void background_writer::write_queued()
{
    std::unique_lock lock{mutex_};
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || held_count_ != 0; });
        if (stopping_) {
            return;
        }
        const auto block = held_[first_held_];
        lock.unlock();
        std::exception_ptr failed;
        try {
            file_.write_block(block);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        first_held_ = (first_held_ + 1) % held_.size();
        --held_count_;
        if (failed) {
            failure_ = failed;
            held_count_ = 0;
        }
        // The caller waits for one of these two counts; waking it at any
        // other would only put it back to sleep.
        if (held_count_ == most_held || held_count_ == 0) {
            written_.notify_one();
        }
    }
}

void background_writer::write_block(std::span<const byte> bytes)
{
    if (!started_) {
        start_thread();
    }
    if (without_thread_) {
        file_.write_block(bytes);
        return;
    }
    std::unique_lock lock{mutex_};
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    if (bytes.empty()) {
        return;
    }
    held_[(first_held_ + held_count_) % held_.size()] = bytes;
    if (++held_count_ == 1) {
        queued_.notify_one();  // the thread waits for nothing else
    }
    if (held_count_ > most_held) {
        written_.wait(lock, [this] { return held_count_ <= most_held; });
    }
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void background_writer::release_blocks() noexcept
{
    if (!thread_.joinable()) {
        return;
    }
    std::unique_lock lock{mutex_};
    written_.wait(lock, [this] { return held_count_ == 0; });
}

void background_writer::wait_until_done()
{
    if (!thread_.joinable()) {
        return;
    }
    std::unique_lock lock{mutex_};
    written_.wait(lock, [this] { return held_count_ == 0; });
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void background_writer::write(std::span<const byte> bytes)
{
    wait_until_done();
    file_.write(bytes);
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
}

void background_writer::flush()
{
    wait_until_done();
    file_.flush();
}

}  // namespace t2w::host
