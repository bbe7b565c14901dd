// The other designs of the temporary file's writer that bench/run.sh
// --designs times beside the converter's own (host/common/block_writer.hpp):
// the writes made on a thread of the writer's own, while the run builds the
// next block.  The writes keep to the same grid; two blocks are held (the
// one being written and the next) while the run builds in a third.
//
// The hand-off never spins (the run sleeps until a block is back, the
// thread until it has a write to make), and the thread can be kept only
// while it pays: the run counts its waits that are much longer than a
// write into the page cache takes and in which the thread was taken off its
// processor for another (a wait for the disk is not counted), and after
// more than a few it stops the thread, after the write it is making, and
// makes the rest of the writes itself.  Measured, the thread loses more
// than it gains: the kernel's copy of the records on another processor
// reads them across from the run's cache, which costs a third more
// processor time than the translation it overlaps, and on a busy machine
// each hand-off waits for a processor (see the README's figures).
//
// The thread only ever writes the blocks given to it, and takes no signal:
// a signal is handled by the thread that runs the conversion, which removes
// the temporary file whatever the writer is doing.  A failed write is
// thrown by the next call on the writer that finds it, and by every one
// after it.  Where no thread can be started, the writes are made on the
// caller's thread.
#pragma once

#include "host/common/block_writer.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace t2w::host {

// Who makes the writes: the writer's thread for the whole run; the caller,
// as the blocks come (the converter's `block_writer`); or the thread until
// the caller has waited for it too long too often, and the caller after
// that.  A design build names one by its number in T2W_HAND_OFF.
enum class hand_off { thread, caller, while_thread_pays };

// The writer of design `how`.
std::unique_ptr<byte_writer> make_hand_off_writer(int file, std::string name, std::size_t capacity,
                                                  hand_off how);

class hand_off_writer final : public byte_writer {
public:
    // Writes to `file`, naming it `name` in failures, in writes of half
    // `capacity`, on a thread; pays only when `while_it_pays`.
    hand_off_writer(int file, std::string name, std::size_t capacity, bool while_it_pays);
    hand_off_writer(const hand_off_writer&) = delete;
    hand_off_writer& operator=(const hand_off_writer&) = delete;
    // Waits for the write being made, if any, and drops the rest.
    ~hand_off_writer() override;

    void start_write_back_every(std::uint64_t step) { file_.start_write_back_every(step); }

    // Blocks of one write each, so that the two held and the one being
    // built take one and a half times the capacity.
    [[nodiscard]] std::size_t blocks_held() const override { return held_.most_held(); }
    [[nodiscard]] std::size_t block_size() const override { return held_.unit(); }
    void write_block(std::span<const byte> bytes) override;
    void release_blocks() noexcept override;
    // Pieces other than blocks wait until everything held is written, then
    // go out on the caller's thread, at once.
    void write(std::span<const byte> bytes) override;
    std::span<byte> reserve(std::size_t size) override;
    void commit_reserved(std::size_t size) override;
    void flush() override;

private:
    // A wait for a block back that is longer than this is one for a thread
    // that did not run: a write of half the capacity into the page cache
    // takes a tenth of it, or less.
    static constexpr std::chrono::microseconds long_wait{2000};
    // How many long waits the caller takes before it writes itself.
    static constexpr int long_waits_taken = 4;

    // The thread's loop: makes each write as soon as it can, until stopped.
    void write_held();
    // Takes the write of the first `count` of `pieces` off the held
    // blocks; or, when it `failed`, drops them all and keeps the failure
    // for the calls after it.
    void taken_off(const held_blocks::pieces& pieces, std::size_t count, std::exception_ptr failed);
    // Makes the write of the first `count` of `pieces`; returns its
    // failure, or null.
    std::exception_ptr write_out(const held_blocks::pieces& pieces, std::size_t count) noexcept;
    // Makes on the caller's thread the writes that can be made, where there
    // is no thread.
    void write_here() noexcept;
    // Stops the thread after the write it is making, with `lock` on
    // `mutex_`, and makes the rest of the writes on the caller's thread.
    void take_over_writes(std::unique_lock<std::mutex>& lock);
    // Waits until nothing is held, everything written; then throws the
    // thread's failure, if there was one.
    void wait_until_done();
    // Sleeps until the thread has written enough for `done`, with `lock`
    // on `mutex_`.
    template <class Done>
    void wait_for_written(const Done& done, std::unique_lock<std::mutex>& lock);
    void start_thread();

    file_writer file_;
    held_blocks held_;
    std::mutex mutex_;
    std::condition_variable queued_;   // the thread waits on it for a write
    std::condition_variable written_;  // the caller, for blocks written
    // Whether the caller sleeps, for the thread to wake it.
    bool caller_waiting_ = false;
    // Everything held is to be written, the end that makes no whole write
    // included.
    bool draining_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    bool started_ = false;
    // The writes are made on the caller's thread: no thread could be
    // started, or the thread was stopped as it did not pay.
    bool without_thread_ = false;
    bool while_it_pays_;
    // How often the thread had been preempted when it last finished a write
    // (while it pays only), and the long waits for it that the caller has
    // counted.
    long thread_preempted_ = 0;
    int long_waits_ = 0;
    std::thread thread_;
};

}  // namespace t2w::host
