// Record translation alone: source bytes in, target record out, built over
// the record before as the conversion run builds it.
#include "record_translation.hpp"
#include "tolvar_fixture.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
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

}  // namespace

BENCHMARK_MAIN();
