// Record translation alone: source bytes in, target record out, built over
// the record before as the conversion run builds it; and the run's own work
// without a file system: a board read through the buffer a file is read
// through, the records built in blocks as large as the POSIX file writer's,
// one console line per user into a buffer, and nothing written anywhere.
#include "buffered_io.hpp"
#include "conversion_run.hpp"
#include "record_translation.hpp"
#include "tolvar_fixture.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

void translate_records(benchmark::State& state)
{
    // A spread of users, so the class lookup and the flag rules see varied
    // input.
    std::vector<std::array<t2w::byte, t2w::source::buffer_size>> sources(256);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto record = t2w::fixture::layout_record(
            t2w::fixture::generated_user(static_cast<std::uint32_t>(i)), 12);
        std::copy_n(record.begin(), sources[i].size(), sources[i].begin());
    }
    // As in a run, each record is built over the one before.
    t2w::target::record_buffer target = t2w::target::record_template;
    std::int32_t number = 0;
    for (auto _ : state) {
        t2w::translate_over_template(sources[static_cast<std::size_t>(number) % sources.size()],
                                     number + 1, target);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        ++number;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(translate_records);

// A board in memory, fetched as a file is read: each 64 KiB piece is copied
// into the read buffer, the copy that a file's read makes in the kernel.
class board_source final : public t2w::buffered_source {
public:
    explicit board_source(const std::vector<t2w::byte>& board)
        : buffered_source{"user.bbs", false}, board_{board}
    {
    }
    std::uint64_t size() override { return board_.size(); }

private:
    std::size_t fetch(std::uint64_t offset, std::span<t2w::byte> out) override
    {
        const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, board_.size()));
        const auto take = std::min(out.size(), board_.size() - at);
        std::memcpy(out.data(), board_.data() + at, take);
        return take;
    }
    const std::vector<t2w::byte>& board_;
};

// The console's lines through a buffer of the size standard output has,
// dropped.
class dropping_writer final : public t2w::buffered_writer {
public:
    dropping_writer() : buffered_writer{t2w::io_buffer_size} {}

private:
    void write_out(std::span<const t2w::byte> bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
    }
};

// Takes the records in blocks as the POSIX file writer does (a little over
// 256 KiB, 210 records, the last one given held), and drops them.
class dropping_block_writer final : public t2w::byte_writer {
public:
    void write(std::span<const t2w::byte> bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
    }
    void write_block(std::span<const t2w::byte> bytes) override
    {
        benchmark::DoNotOptimize(bytes.data());
    }
    [[nodiscard]] std::size_t block_size() const override
    {
        return std::size_t{256} * 1024 + std::size_t{4} * 1024;
    }
    [[nodiscard]] std::size_t blocks_held() const override { return 1; }
    void flush() override {}
};

void convert_board(benchmark::State& state)
{
    constexpr std::uint32_t users = 100000;
    std::vector<t2w::fixture::tolvar_user> board_users;
    board_users.reserve(users);
    for (std::uint32_t i = 0; i < users; ++i) {
        board_users.push_back(t2w::fixture::generated_user(i));
    }
    const auto board = t2w::fixture::layout_board(board_users, 10);
    for (auto _ : state) {
        board_source source{board};
        dropping_block_writer target;
        dropping_writer console_out;
        t2w::text_console console{console_out};
        benchmark::DoNotOptimize(t2w::convert_users(source, target, console).users);
    }
    state.counters["records_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * users, benchmark::Counter::kIsRate);
}
BENCHMARK(convert_board)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
