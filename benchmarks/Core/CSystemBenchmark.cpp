#include "Core/CSystem.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using kep::CString;

// A file mask against a typical file name.
void BM_MatchWildcardFileMask(benchmark::State& state)
{
    const CString name("factory preset 12 - large hall.cpf");
    const CString mask("*hall*.cpf");
    for (auto _ : state) {
        benchmark::DoNotOptimize(kep::matchWildcard(name, mask));
    }
}
BENCHMARK(BM_MatchWildcardFileMask);

// A mask of many "*" that never matches: the worst case, which must grow polynomially.
void BM_MatchWildcardManyStars(benchmark::State& state)
{
    const int stars = static_cast<int>(state.range(0));
    std::string mask;
    for (int i = 0; i < stars; ++i) {
        mask += "a*";
    }
    mask += "b";
    const CString m(mask.c_str());
    const CString text(std::string(200, 'a').c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(kep::matchWildcard(text, m));
    }
}
BENCHMARK(BM_MatchWildcardManyStars)->Arg(4)->Arg(16)->Arg(64);

} // namespace
