// Get and set on settings maps of 10, 1,000 and 100,000 keys: a lookup on the largest map should cost
// about what it costs on the smallest.
#include "core/AssocArray.h"

#include <benchmark/benchmark.h>

namespace {

core::TAssocArray makeMap(int n)
{
    core::TAssocArray m;
    for (int i = 0; i < n; ++i)
        m.SetVar(QStringLiteral("sv%1").arg(i), QStringLiteral("value %1").arg(i));
    return m;
}

void BM_GetVar(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const core::TAssocArray m = makeMap(n);
    const QString key = QStringLiteral("sv%1").arg(n - 1); // the last key: worst case for a scan
    for (auto _ : state)
        benchmark::DoNotOptimize(m.GetVar(key));
}

void BM_SetVarExisting(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    core::TAssocArray m = makeMap(n);
    const QString key = QStringLiteral("sv%1").arg(n / 2);
    const QString value = QStringLiteral("changed");
    for (auto _ : state)
        m.SetVar(key, value);
}

void BM_IsSetAbsent(benchmark::State& state)
{
    const core::TAssocArray m = makeMap(static_cast<int>(state.range(0)));
    const QString key = QStringLiteral("absent");
    for (auto _ : state)
        benchmark::DoNotOptimize(m.IsSet(key));
}

} // namespace

BENCHMARK(BM_GetVar)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_SetVarExisting)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IsSetAbsent)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK_MAIN();
