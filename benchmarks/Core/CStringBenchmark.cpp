/*
 * Times copying, comparing, appending to and decoding into a CString. Inputs for copy, compare and
 * decode are built before the timed loop, and results go to DoNotOptimize so that the work is not
 * removed. Copy and compare take their text from one helper and so cover the same two lengths.
 */
#include "Core/CString.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using kep::CString;

// A short name (inline, no allocation) and a long path (pool block).
const char* textOfLength(int n)
{
    static std::string texts[2] = {"modReverb.room-size", std::string(200, 'p')};
    // Only two texts exist: n below 27 picks the 19-character one, any other n the 200-character
    // one, so just 19 and 200 get a text of exactly n.
    return n < 27 ? texts[0].c_str() : texts[1].c_str();
}

void BM_CStringCopy(benchmark::State& state)
{
    const CString source(textOfLength(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        CString copy(source);
        benchmark::DoNotOptimize(copy.data8());
    }
}
BENCHMARK(BM_CStringCopy)->Arg(19)->Arg(200);

// The key comparison of every string-keyed map: equal-length texts differing at the end.
void BM_CStringCompare(benchmark::State& state)
{
    std::string a(textOfLength(static_cast<int>(state.range(0))));
    std::string b = a;
    b.back() = '~';
    const CString x(a.c_str());
    const CString y(b.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(CString::compare(x, y));
    }
}
BENCHMARK(BM_CStringCompare)->Arg(19)->Arg(200);

void BM_CStringAppendChar(benchmark::State& state)
{
    for (auto _ : state) {
        // Starts empty in each iteration, so growing from nothing is part of the measured time.
        CString s;
        for (int i = 0; i < state.range(0); ++i) {
            s.appendChar(static_cast<char32_t>('a' + i % 26));
        }
        benchmark::DoNotOptimize(s.data8());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CStringAppendChar)->Arg(16)->Arg(1024);

void BM_CStringDecodeUtf8(benchmark::State& state)
{
    std::string bytes;
    // Each pass adds 20 bytes holding 17 characters of one, two or three bytes; 50 passes give
    // exactly 1000 bytes.
    while (bytes.size() < 1000) {
        bytes += "Reverb r\xC3\xA9glage \xE2\x82\xAC ";
    }
    CString s;
    for (auto _ : state) {
        kep::decodeUtf8(s, bytes.data(), static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(s.data32());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_CStringDecodeUtf8);

} // namespace
