// The check a prefetch buffer makes before it reuses its bytes: WriteQuery::hasChanged on a
// watched page, against a plain aligned 16-byte load from a held pointer (the least any
// check costs). Both read through a pointer the compiler must reload every time.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cstdlib>

#include "framework/tq/support/WriteSnooper.h"

namespace ws = tq::WriteSnooper_MT_AS;

namespace {

const bool kSnooperOn = [] {
    setenv("TARVEX_WRITE_SNOOPER", "1", 1);
    return setenv("TARVEX_WRITE_SNOOPER_NO_WARN", "1", 1) == 0;
}();

void PlainLoad16(benchmark::State& state) {
    alignas(16) static uint64_t cell[2] = {1, 2};
    const __m128i* p = reinterpret_cast<const __m128i*>(cell);
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        __m128i v = _mm_load_si128(p);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(PlainLoad16);

void HasChanged(benchmark::State& state) {
    if (!kSnooperOn || !ws::WriteSnooper::isEnabled()) {
        state.SkipWithError("write snooper not enabled");
        return;
    }
    void* page = ws::WriteSnooper::allocatePages(1);
    const ws::WriteQuery query = ws::WriteSnooper::beginQuery(page);
    const ws::WriteQuery* q = &query;
    for (auto _ : state) {
        benchmark::DoNotOptimize(q);
        bool changed = q->hasChanged();
        benchmark::DoNotOptimize(changed);
    }
    if (query.hasChanged()) state.SkipWithError("the page changed");
    ws::WriteSnooper::releasePage(query.page);
    ws::WriteSnooper::freePages(page);
}
BENCHMARK(HasChanged);

}  // namespace
