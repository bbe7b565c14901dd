// The writer of the temporary file on a POSIX host: the kernel's copy of
// each block into the page cache is made on a thread of this writer's own,
// while the run builds the next block, so that the run's own work does not
// add to the time of the writes.
//
// The thread only ever writes the blocks given to it, through a
// `file_writer` (whole pages but for the last write), and takes no signal:
// a signal is handled by the thread that runs the conversion, which removes
// the temporary file whatever the writer is doing.  A failure on the thread
// drops the blocks still held; it is thrown by the next call on the writer
// that finds it, and by every one after it, so that nothing is written after
// a failed write.  Where no thread can be started, the blocks are written
// at once, as a plain `file_writer` does.
#pragma once

#include "host/posix/descriptors.hpp"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace t2w::host {

class background_writer final : public byte_writer {
public:
    // Writes to `file`, naming it `name` in failures, through a buffer of
    // `capacity` bytes (a whole number of pages).
    background_writer(int file, std::string name, std::size_t capacity);
    background_writer(const background_writer&) = delete;
    background_writer& operator=(const background_writer&) = delete;
    // Waits for the block being written, if any, and drops the rest.
    ~background_writer() override;

    // As for `file_writer`.
    void start_write_back_every(std::uint64_t step) { file_.start_write_back_every(step); }

    // One block is written while the next is built.  A block is queued
    // before `write_block` waits for the one before to be written, so that
    // the thread goes on to it without waiting for the run.
    [[nodiscard]] std::size_t blocks_held() const override { return most_held; }
    [[nodiscard]] std::size_t block_size() const override { return file_.block_size(); }
    void write_block(std::span<const byte> bytes) override;
    void release_blocks() noexcept override;
    // Pieces other than blocks wait until the thread is done, then go
    // through the buffer on the caller's thread.
    void write(std::span<const byte> bytes) override;
    std::span<byte> reserve(std::size_t size) override;
    void commit_reserved(std::size_t size) override;
    void flush() override;

private:
    // The thread's loop: writes the held blocks in turn, until stopped.
    void write_queued();
    // Waits until the thread holds no block; then throws its failure, if
    // there was one.
    void wait_until_done();
    void start_thread();

    file_writer file_;
    std::mutex mutex_;
    std::condition_variable queued_;   // the thread waits on it for a block
    std::condition_variable written_;  // the caller, for blocks written
    static constexpr std::size_t most_held = 1;

    // The blocks given to the thread and not yet written, the one being
    // written first: the ones held, and the one just given.
    std::array<std::span<const byte>, most_held + 1> held_{};
    std::size_t first_held_ = 0;
    std::size_t held_count_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    bool started_ = false;
    bool without_thread_ = false;  // no thread could be started
    std::thread thread_;
};

}  // namespace t2w::host
