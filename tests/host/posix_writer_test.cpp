// The descriptor writers over a packet socket, which keeps the bounds of
// every write: each write but the last is exactly the buffer size, however
// the bytes were handed over, and a run goes out in whole pages (through the
// writer of the temporary file, in whole halves of its buffer) but for the
// last write.
#include "conversion_run.hpp"
#include "failure.hpp"
#include "hand_off_writer.hpp"
#include "host/common/descriptors.hpp"
#include "test_streams.hpp"
#include "tolvar_fixture.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace t2w {
namespace {

// Collects what reaches the far end of a packet socket, one piece per
// write.
class write_recorder {
public:
    write_recorder()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) {
            ADD_FAILURE() << "socketpair: " << std::strerror(errno);
            return;
        }
        writer_end_ = ends[0];
        reader_end_ = ends[1];
        reader_ = std::thread{[this] {
            std::vector<byte> piece(4 * io_buffer_size);
            for (;;) {
                const auto got = ::recv(reader_end_, piece.data(), piece.size(), 0);
                if (got <= 0) {
                    return;
                }
                sizes.push_back(static_cast<std::size_t>(got));
                bytes.insert(bytes.end(), piece.begin(), piece.begin() + got);
            }
        }};
    }
    write_recorder(const write_recorder&) = delete;
    write_recorder& operator=(const write_recorder&) = delete;
    ~write_recorder() { finish(); }

    [[nodiscard]] int fd() const { return writer_end_; }

    // Closes the writing end and waits for everything to arrive.
    void finish()
    {
        if (writer_end_ >= 0) {
            ::close(writer_end_);
            writer_end_ = -1;
        }
        if (reader_.joinable()) {
            reader_.join();
            ::close(reader_end_);
        }
    }

    std::vector<std::size_t> sizes;
    std::vector<byte> bytes;

private:
    int writer_end_ = -1;
    int reader_end_ = -1;
    std::thread reader_;
};

std::vector<std::size_t> whole_buffers_then(std::size_t count, std::size_t last)
{
    std::vector<std::size_t> sizes(count, io_buffer_size);
    sizes.push_back(last);
    return sizes;
}

TEST(file_writer, every_write_but_the_last_is_a_whole_buffer)
{
    // Pieces of 1, 1266, 40 and 200,000 bytes, and rooms filled in place,
    // in a pattern that shows any byte out of order.
    std::vector<byte> expected;
    const auto next = [&expected](std::size_t size) {
        std::vector<byte> piece(size);
        for (auto& b : piece) {
            b = static_cast<byte>((expected.size() * 7 + 3) % 251);
            expected.push_back(b);
        }
        return piece;
    };
    write_recorder recorder;
    host::file_writer writer{recorder.fd(), "test"};
    for (int round = 0; round < 60; ++round) {
        writer.write(next(1));
        const auto record = next(1266);
        std::memcpy(writer.reserve(1266).data(), record.data(), record.size());
        writer.commit_reserved(1266);
        writer.write(next(40));
    }
    writer.write(next(200000));
    const auto record = next(1266);
    std::memcpy(writer.reserve(4000).data(), record.data(), record.size());
    writer.commit_reserved(1266);  // less than reserved
    writer.flush();
    recorder.finish();

    ASSERT_EQ(expected.size(), 60 * 1307 + 200000 + 1266);  // 279,686
    EXPECT_EQ(recorder.sizes, whole_buffers_then(4, 279686 - 4 * 65536));
    EXPECT_EQ(recorder.bytes, expected);
}

TEST(file_writer, a_buffer_filled_exactly_goes_out_at_once)
{
    write_recorder recorder;
    host::file_writer writer{recorder.fd(), "test"};
    writer.write(std::vector<byte>(io_buffer_size - 1, 1));
    writer.write(std::vector<byte>(1, 2));
    writer.flush();  // nothing left: no empty write
    recorder.finish();
    EXPECT_EQ(recorder.sizes, std::vector<std::size_t>{io_buffer_size});
}

// 120 records in blocks of as many as fit 64 KiB (51 records, 64,566 bytes),
// and the expected records, worked out from the format.
struct run_of_120 {
    testing::memory_source source;
    std::vector<byte> expected;
};

run_of_120 board_of_120()
{
    std::vector<fixture::tolvar_user> users;
    std::vector<byte> expected;
    for (std::uint32_t i = 0; i < 120; ++i) {
        users.push_back({.name = "User " + std::to_string(i), .number_206 = i});
        const auto record = fixture::expected_record({.name = "User " + std::to_string(i),
                                                      .user_number = static_cast<int>(i + 1),
                                                      .number_602 = i});
        expected.insert(expected.end(), record.begin(), record.end());
    }
    return {testing::memory_source{fixture::layout_board(users, 12)}, std::move(expected)};
}

// The blocks of 64,566, 64,566 and 22,788 bytes go out in whole pages, each
// with the end of the one before at its head: 15 pages (3,126 bytes kept),
// 16 pages (2,156 kept), 6 pages (368 kept), and the last 368 bytes.
const std::vector<std::size_t> whole_pages_of_120{61440, 65536, 24576, 368};

TEST(file_writer, the_run_writes_whole_pages_but_the_last)
{
    auto run = board_of_120();
    testing::memory_writer console_out;
    text_console console{console_out};
    write_recorder recorder;
    host::file_writer target{recorder.fd(), "Users"};
    EXPECT_EQ(convert_users(run.source, target, console).users, 120);
    target.flush();
    recorder.finish();

    EXPECT_EQ(recorder.sizes, whole_pages_of_120);
    EXPECT_EQ(recorder.bytes, run.expected);
}

// The writer of the temporary file, whoever makes its writes: the writer's
// thread, the caller, or the thread until it does not pay.
class hand_offs : public ::testing::TestWithParam<host::hand_off> {};

std::string hand_off_name(const ::testing::TestParamInfo<host::hand_off>& info)
{
    static constexpr std::array<const char*, 3> names{"thread", "caller", "while_thread_pays"};
    return names.at(static_cast<std::size_t>(info.param));
}

INSTANTIATE_TEST_SUITE_P(, hand_offs,
                         ::testing::Values(host::hand_off::thread, host::hand_off::caller,
                                           host::hand_off::while_thread_pays),
                         hand_off_name);

// Blocks of 25 records (31,650 bytes, within half its capacity) with a
// thread, of 26 (32,916, a little over half) on the caller's thread,
// gathered into writes of exactly half its capacity at offsets that are
// multiples of it: four of 32,768, then the last 20,848 of the 151,920
// bytes.  The same bytes.
TEST_P(hand_offs, writes_whole_halves)
{
    auto run = board_of_120();
    testing::memory_writer console_out;
    text_console console{console_out};
    write_recorder recorder;
    const auto writer =
        host::make_hand_off_writer(recorder.fd(), "Users", io_buffer_size, GetParam());
    auto& target = *writer;
    EXPECT_EQ(convert_users(run.source, target, console).users, 120);
    target.flush();
    recorder.finish();

    EXPECT_EQ(recorder.sizes, (std::vector<std::size_t>{32768, 32768, 32768, 32768, 20848}));
    EXPECT_EQ(recorder.bytes, run.expected);
}

// Gives `target` `count` blocks of three pages, each of one letter from
// 'a' on, which are appended to `expected`, and flushes it before the
// blocks go, as the writer may still be reading them.
void write_blocks_of_three_pages(byte_writer& target, int count, std::vector<byte>& expected)
{
    std::vector<std::vector<byte>> blocks;
    for (int i = 0; i < count; ++i) {
        blocks.emplace_back(3 * page_size, static_cast<byte>('a' + i));
        expected.insert(expected.end(), blocks.back().begin(), blocks.back().end());
    }
    for (const auto& block : blocks) {
        target.write_block(block);
    }
    target.flush();
}

// Blocks of 12,288 bytes, smaller than a write of 32,768, in order.  With
// a thread, which holds two blocks: the first three make one whole write
// (8,192 bytes of the third with it); then the rest of the third, the
// fourth and the fifth go out together, though not a whole write, once the
// caller needs the third's room back.  On the caller's thread, which holds
// one: the first two go out as the second comes (6 pages), the third fills
// the write to the grid (2 pages), the rest of it and the fourth go out as
// the fourth comes (4 pages), and the fifth at the end (3 pages).
TEST_P(hand_offs, small_blocks_go_out_on_need)
{
    write_recorder recorder;
    std::vector<byte> expected;
    {
        const auto writer =
            host::make_hand_off_writer(recorder.fd(), "Users", io_buffer_size, GetParam());
        auto& target = *writer;
        write_blocks_of_three_pages(target, 5, expected);
    }
    recorder.finish();

    EXPECT_EQ(recorder.sizes, GetParam() == host::hand_off::caller
                                  ? (std::vector<std::size_t>{6 * page_size, 2 * page_size,
                                                              4 * page_size, 3 * page_size})
                                  : (std::vector<std::size_t>{8 * page_size, 7 * page_size}));
    EXPECT_EQ(recorder.bytes, expected);
}

// One loop per processor that never sleeps, as long as it lives.
class busy_processors {
public:
    busy_processors()
    {
        const auto count = std::max(1U, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            loops_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    busy_processors(const busy_processors&) = delete;
    busy_processors& operator=(const busy_processors&) = delete;
    ~busy_processors()
    {
        stop_ = true;
        for (auto& loop : loops_) {
            loop.join();
        }
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> loops_;
};

// With every processor taken by a loop, the run (and the writer's thread,
// where there is one) wait for processors, and a run may take the writes
// over from the thread part-way: 30,000 records (37,980,000 bytes) still go
// out in writes of 32,768 bytes at offsets that are multiples of it, 1,159
// of them, then the last 1,888.
TEST_P(hand_offs, busy_run_writes_whole_pages)
{
    std::vector<fixture::tolvar_user> users;
    std::vector<byte> expected;
    for (std::uint32_t i = 0; i < 30000; ++i) {
        users.push_back({.name = "User " + std::to_string(i), .number_206 = i});
        const auto record = fixture::expected_record({.name = "User " + std::to_string(i),
                                                      .user_number = static_cast<int>(i + 1),
                                                      .number_602 = i});
        expected.insert(expected.end(), record.begin(), record.end());
    }
    testing::memory_source source{fixture::layout_board(users, 12)};
    testing::memory_writer console_out;
    text_console console{console_out};
    write_recorder recorder;
    {
        const busy_processors busy;
        const auto writer =
            host::make_hand_off_writer(recorder.fd(), "Users", io_buffer_size, GetParam());
        auto& target = *writer;
        EXPECT_EQ(convert_users(source, target, console).users, 30000);
        target.flush();
    }
    recorder.finish();

    std::vector<std::size_t> whole_pages(1159, 32768);
    whole_pages.push_back(1888);
    EXPECT_EQ(recorder.sizes, whole_pages);
    EXPECT_EQ(recorder.bytes, expected);
}

// A piece that is not a block goes out at once, and the writes of the
// blocks after it end on the grid of 32,768 again: 100 bytes, then, with a
// thread, 32,668 of the three blocks of 12,288, and the rest at the flush;
// on the caller's thread, which holds one block, the first two as the
// second comes, 8,092 of the third to the grid, and the rest at the flush.
TEST_P(hand_offs, blocks_keep_to_the_grid)
{
    write_recorder recorder;
    std::vector<byte> expected(100, 'x');
    {
        const auto writer =
            host::make_hand_off_writer(recorder.fd(), "Users", io_buffer_size, GetParam());
        auto& target = *writer;
        target.write(expected);
        write_blocks_of_three_pages(target, 3, expected);
    }
    recorder.finish();

    EXPECT_EQ(recorder.sizes, GetParam() == host::hand_off::caller
                                  ? (std::vector<std::size_t>{100, 24576, 8092, 4196})
                                  : (std::vector<std::size_t>{100, 32668, 4196}));
    EXPECT_EQ(recorder.bytes, expected);
}

// A write that fails, made at the release of the blocks, is thrown by the
// calls after it, naming the file; nothing more is written.
TEST_P(hand_offs, failed_write_thrown_later)
{
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const auto writer = host::make_hand_off_writer(full, "Users", io_buffer_size, GetParam());
    auto& target = *writer;
    const std::vector<byte> block(3 * page_size, 7);
    target.write_block(block);  // less than a write: held
    target.release_blocks();    // written, and failed
    const auto expect_failure = [](const auto& call) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const failure& f) {
            EXPECT_EQ(f.code(), exit_code::io_error);
            EXPECT_EQ(f.object(), "Users");
            EXPECT_EQ(f.reason(), "No space left on device");
        }
    };
    expect_failure([&] { target.write_block(block); });
    expect_failure([&] { target.write(block); });
    expect_failure([&] { target.flush(); });
    target.release_blocks();
    ::close(full);
}

// A run whose writes fail part-way stops with the writer's failure.
TEST_P(hand_offs, run_stops_at_failed_write)
{
    auto run = board_of_120();
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    testing::memory_writer console_out;
    text_console console{console_out};
    const auto writer = host::make_hand_off_writer(full, "Users", io_buffer_size, GetParam());
    auto& target = *writer;
    try {
        (void)convert_users(run.source, target, console);
        target.flush();
        ADD_FAILURE() << "no failure";
    } catch (const failure& f) {
        EXPECT_EQ(f.code(), exit_code::io_error);
        EXPECT_EQ(f.reason(), "No space left on device");
    }
    ::close(full);
}

}  // namespace
}  // namespace t2w
