/*
 * Runs two compressors through the same two benchmark bodies, so that their figures can be
 * compared directly. A Codec holds the three functions a body needs: a size bound, packing and
 * unpacking. Each body sizes the packed buffer by the bound before packing into it, and makes its
 * buffers and input outside the timed loop. The inputs come from generators with fixed seeds, are
 * built once and are then shared by the benchmarks.
 */
#include "Core/DRUF.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Encode and decode throughput of DRUF beside zlib at level 5 on the same data (argument 0: image
// pixels, 1: text). Throughput counts unpacked bytes; "ratio" is packed size / unpacked size.

namespace {

using Bytes = std::vector<std::uint8_t>;

// 32-bit pixels of a 512-wide image: flat areas, gradients, a soft noise band and sharp-edged
// shapes, the kind of content image sets hold.
Bytes imageData()
{
    constexpr std::size_t kWidth = 512;
    constexpr std::size_t kHeight = 2048;
    std::mt19937 rng(31);
    Bytes b(kWidth * kHeight * 4);
    for (std::size_t y = 0; y < kHeight; ++y) {
        for (std::size_t x = 0; x < kWidth; ++x) {
            std::uint8_t* px = &b[(y * kWidth + x) * 4];
            // Tiles of 64 by 48 pixels, every third one a shape along both axes: x = 0, y = 0
            // gives 0 and is a shape, x = 64 gives 1 and is not, x = 192 gives 3 and is one again.
            const bool shape = ((x / 64) + (y / 48)) % 3 == 0;
            // The gradient wraps at 256: the last pixel has (511 + 2047) / 6 = 426, stored as 170.
            const std::uint8_t base = shape ? 200 : static_cast<std::uint8_t>((x + y) / 6);
            // Only the first 64 rows of each 256 draw from the generator; the rest stay
            // noise-free.
            const std::uint8_t noise = (y % 256) < 64 ? static_cast<std::uint8_t>(rng() % 6) : 0;
            px[0] = static_cast<std::uint8_t>(base + noise);
            px[1] = static_cast<std::uint8_t>(base / 2 + noise);
            px[2] = static_cast<std::uint8_t>(shape ? 40 : 255 - base);
            // Outside the shapes the fourth byte ramps from 0 to 240 over the first 16 columns,
            // then stays at 255.
            px[3] = shape ? 255 : static_cast<std::uint8_t>(x < 16 ? x * 16 : 255);
        }
    }
    return b;
}

Bytes textData()
{
    static const char* const words[] = {"room ",      "size ",       "ambience ", "pre-delay ", "width ",   "damping ",
                                        "high ",      "low ",        "tilt ",     "gain ",      "dry ",     "mute ",
                                        "variation ", "complexity ", "preset ",   "bank ",      "reverb\n", "<view "};
    std::mt19937 rng(5);
    std::string s;
    // Whole words are added until 2 MiB is reached, so the text may end a few bytes past it.
    while (s.size() < (2u << 20)) {
        s += words[rng() % std::size(words)];
    }
    return Bytes(s.begin(), s.end());
}

// The first call builds both inputs, whichever one is asked for; later calls return the same
// objects. The benchmarks call this before their timed loop, so the building is not measured.
const Bytes& data(std::int64_t which)
{
    static const Bytes image = imageData();
    static const Bytes text = textData();
    return which == 0 ? image : text;
}

// One compressor as the benchmarks see it. Sizes are in bytes; encode returns the packed size.
struct Codec {
    std::size_t (*bound)(std::size_t n);
    std::size_t (*encode)(const Bytes& in, Bytes& out);
    bool (*decode)(const Bytes& packed, std::size_t packedSize, Bytes& out);
};

// Sizes pass through int here, so an input must stay below 2 GiB; the 4 MiB image is far below
// that.
const Codec druf = {
    [](std::size_t n) { return static_cast<std::size_t>(kep::boundDRUF(static_cast<int>(n))); },
    [](const Bytes& in, Bytes& out) {
        return static_cast<std::size_t>(
            kep::encodeDRUF(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size())));
    },
    [](const Bytes& packed, std::size_t packedSize, Bytes& out) {
        return kep::decodeDRUF(packed.data(), static_cast<int>(packedSize), out.data(), static_cast<int>(out.size())) ==
               static_cast<int>(out.size());
    },
};

// zlib at level 5, as the zlib blocks are written.
const Codec zlib5 = {
    [](std::size_t n) { return static_cast<std::size_t>(compressBound(static_cast<uLong>(n))); },
    [](const Bytes& in, Bytes& out) {
        // Holds the capacity of out on entry; compress2 replaces it with the packed size.
        uLongf length = static_cast<uLongf>(out.size());
        compress2(out.data(), &length, in.data(), static_cast<uLong>(in.size()), 5);
        return static_cast<std::size_t>(length);
    },
    [](const Bytes& packed, std::size_t packedSize, Bytes& out) {
        uLongf length = static_cast<uLongf>(out.size());
        // Z_OK alone would also accept a stream that unpacks to fewer bytes than expected, hence
        // the length check.
        return uncompress(out.data(), &length, packed.data(), static_cast<uLong>(packedSize)) == Z_OK &&
               length == out.size();
    },
};

void report(benchmark::State& state, std::size_t packed, std::size_t unpacked)
{
    state.SetLabel(state.range(0) == 0 ? "image" : "text");
    // Both directions count unpacked bytes, so encode and decode rates share one scale.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * unpacked));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(unpacked);
}

void BM_Encode(benchmark::State& state, const Codec& codec)
{
    const Bytes& in = data(state.range(0));
    Bytes out(codec.bound(in.size()));
    std::size_t packed = 0;
    for (auto _ : state) {
        packed = codec.encode(in, out);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, packed, in.size());
}

void BM_Decode(benchmark::State& state, const Codec& codec)
{
    const Bytes& in = data(state.range(0));
    Bytes packed(codec.bound(in.size()));
    // Packed once, before timing. The vector keeps its bound size, so the real packed length
    // travels separately in packedSize.
    const std::size_t packedSize = codec.encode(in, packed);
    Bytes out(in.size());
    for (auto _ : state) {
        if (!codec.decode(packed, packedSize, out)) {
            state.SkipWithError("decoding failed");
            // The loop has to be left by hand after SkipWithError, which only marks the run as
            // failed.
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    report(state, packedSize, in.size());
}

BENCHMARK_CAPTURE(BM_Encode, DRUF, druf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, zlib5, zlib5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, DRUF, druf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, zlib5, zlib5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
