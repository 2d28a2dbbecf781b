// CRC_C32 against zlib's crc32 over the same buffers, in one run. The two
// polynomials differ (ours is MSB first with its own start value), but the
// work per byte is the same kind: what is compared is bytes per second.
#include "protocol/crc.h"
#include "reports/watermark.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> buffer(std::size_t size)
{
    std::vector<std::uint8_t> b(size);
    std::uint32_t x = 2463534242u;
    for (auto& byte : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return b;
}

void BM_CRC_C32(benchmark::State& state)
{
    const auto b = buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(kt42r::CRC_C32(b.data(), b.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The sliced tables alone: what a processor without carry-less
// multiplication gets.
void BM_CRC_C32_sliced(benchmark::State& state)
{
    const auto b = buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(kt42r::crc_c32_update_sliced(kt42r::CRC_C32_INIT, b.data(), b.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_zlib_crc32(benchmark::State& state)
{
    const auto b = buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, b.data(), static_cast<uInt>(b.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The watermark's own path (whole words, then the padded tail).
void BM_watermark_crc(benchmark::State& state)
{
    const auto b = buffer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(kt42r::watermark_crc(b.data(), b.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// 1 KiB: a reply frame; 64 KiB: a short report; 8 and 64 MiB: the text
// report of a big log.
#define KT42R_CRC_SIZES ->Arg(1 << 10)->Arg(1 << 16)->Arg(8 << 20)->Arg(64 << 20)

BENCHMARK(BM_CRC_C32) KT42R_CRC_SIZES;
BENCHMARK(BM_CRC_C32_sliced) KT42R_CRC_SIZES;
BENCHMARK(BM_zlib_crc32) KT42R_CRC_SIZES;
BENCHMARK(BM_watermark_crc) KT42R_CRC_SIZES;

}  // namespace

BENCHMARK_MAIN();
