// The writer of the temporary file on a POSIX host.
//
// The blocks are written where the run built them, never copied, in writes
// of exactly half the writer's capacity (a whole number of pages) at
// offsets that are multiples of it, but for the last: a write gathers the
// end of one block and the start of the next.  On Linux a write that starts
// at such an offset fills the page cache in large folios, and one that
// starts just off it in many small ones, each with its own share of the
// file system's work: the same bytes cost a quarter more.  So a block is
// held until every byte of it is written: on the caller's thread the end of
// the last block given waits for the next while the run builds it in a
// second; on a thread, two are held (the one being written and the next)
// while the run builds in a third.
//
// Who makes the writes is the writer's `hand_off`.  The converter's writer
// makes them on the run's own thread as the blocks come.  A thread of the
// writer's own can make them instead, while the run builds the next block;
// its hand-off never spins (the run sleeps until a block is back, the
// thread until it has a write to make), and it can be kept only while it
// pays: the run counts its waits that are much longer than a write into the
// page cache takes and in which the thread was taken off its processor for
// another (a wait for the disk is not counted), and after more than a few
// it stops the thread, after the write it is making, and makes the rest of
// the writes itself.  Measured, the thread loses more than it gains: the
// kernel's copy of the records on another processor reads them across from
// the run's cache, which costs a third more processor time than the
// translation it overlaps, and on a busy machine each hand-off waits for a
// processor (see the README's figures).
//
// A thread only ever writes the blocks given to it, and takes no signal: a
// signal is handled by the thread that runs the conversion, which removes
// the temporary file whatever the writer is doing.  A failed write drops the
// blocks still held; it is thrown by the call that makes it or, on a
// thread, by the next call on the writer that finds it, and by every one
// after it, so that nothing is written after a failed write.  Where no
// thread can be started, the writes are made on the caller's thread.
#pragma once

#include "host/posix/descriptors.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace t2w::host {

// Who makes the writes: the writer's thread for the whole run; the caller,
// as the blocks come; or the thread until the caller has waited for it
// too long too often, and the caller after that.
enum class hand_off { thread, caller, while_thread_pays };

class background_writer final : public byte_writer {
public:
    // Writes to `file`, naming it `name` in failures, in writes of half
    // `capacity` (a whole number of pages, twice over), made as `how` says.
    background_writer(int file, std::string name, std::size_t capacity, hand_off how);
    // The same, made as the converter makes them: on the caller's thread (a
    // build for measuring the others says which in T2W_HAND_OFF).
    background_writer(int file, std::string name, std::size_t capacity);
    background_writer(const background_writer&) = delete;
    background_writer& operator=(const background_writer&) = delete;
    // Waits for the write being made, if any, and drops the rest.
    ~background_writer() override;

    // As for `file_writer`.
    void start_write_back_every(std::uint64_t step) { file_.start_write_back_every(step); }

    // On the caller's thread, blocks a little larger than a write (by up to
    // a record of 4 KiB), so that what the whole writes leave always lies in
    // the last block given, the only one held: that one and the one being
    // built take about the capacity in all.  On a thread, blocks of one
    // write each, so that the two held (see above) and the one being built
    // take one and a half times the capacity.
    [[nodiscard]] std::size_t blocks_held() const override { return held_most_; }
    [[nodiscard]] std::size_t block_size() const override { return block_size_; }
    void write_block(std::span<const byte> bytes) override;
    // Writes what is held, the end that makes no whole write included.
    void release_blocks() noexcept override;
    // Pieces other than blocks wait until everything held is written, then
    // go out on the caller's thread, at once.
    void write(std::span<const byte> bytes) override;
    std::span<byte> reserve(std::size_t size) override;
    void commit_reserved(std::size_t size) override;
    void flush() override;

private:
    // The most blocks held by a thread: the one being written and the next.
    static constexpr std::size_t most_held = 2;
    // A wait for a block back that is longer than this is one for a thread
    // that did not run: a write of half the capacity into the page cache
    // takes a tenth of it, or less.
    static constexpr std::chrono::microseconds long_wait{2000};
    // How many long waits the caller takes before it writes itself.
    static constexpr int long_waits_taken = 4;

    // The thread's loop: makes each write as soon as it can, until stopped.
    void write_held();
    // The next write, into `pieces`: a whole one, or what is held once
    // everything is to be written; none when neither can be made.
    // Returns how many pieces it takes.
    std::size_t next_write(std::array<std::span<const byte>, most_held + 1>& pieces) const;
    // Takes `bytes` written off the front of the held blocks.
    void written(std::size_t bytes);
    // Takes the write of the first `count` of `pieces` off the held
    // blocks; or, when it `failed`, drops them all and keeps the failure
    // for the calls after it.
    void taken_off(const std::array<std::span<const byte>, most_held + 1>& pieces,
                   std::size_t count, std::exception_ptr failed);
    // Makes the write of the first `count` of `pieces`; returns its
    // failure, or null.
    std::exception_ptr write_out(const std::array<std::span<const byte>, most_held + 1>& pieces,
                                 std::size_t count) noexcept;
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
    std::size_t unit_;  // the size of each write but the last
    std::size_t held_most_;
    std::size_t block_size_;
    std::mutex mutex_;
    std::condition_variable queued_;   // the thread waits on it for a write
    std::condition_variable written_;  // the caller, for blocks written

    // The blocks given and not yet wholly written, in order, the first of
    // them less its first `first_written_` bytes; the one just given too,
    // until the caller finds one fewer.
    std::array<std::span<const byte>, most_held + 1> held_{};
    std::size_t first_held_ = 0;
    std::size_t held_count_ = 0;
    std::size_t first_written_ = 0;
    std::size_t held_bytes_ = 0;  // not yet written
    // What has gone to the file, which places the grid of whole writes.
    std::uint64_t offset_ = 0;
    // Whether the caller sleeps, for the thread to wake it.
    bool caller_waiting_ = false;
    // Everything held is to be written, the end that makes no whole write
    // included.
    bool draining_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    bool started_ = false;
    // The writes are made on the caller's thread: asked for, no thread could
    // be started, or the thread was stopped as it did not pay.
    bool without_thread_ = false;
    hand_off how_;
    // How often the thread had been preempted when it last finished a write
    // (while_thread_pays only), and the long waits for it that the caller
    // has counted.
    long thread_preempted_ = 0;
    int long_waits_ = 0;
    std::thread thread_;
};

}  // namespace t2w::host
