// Index lookups over a large in-memory index: the cost must not grow with the index size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "areas/file_index.h"
#include "core/run_state.h"

namespace {

std::string pathOf(long i) {
  return "/FIDO/FILES/AREA" + std::to_string(i % 500) + "/F" + std::to_string(i) + ".ZIP";
}

void BM_IndexLookup(benchmark::State& state) {
  const long n = state.range(0);
  qrax::RunState run;
  run.index.records.reserve(n);
  for (long i = 0; i < n; ++i) {
    qrax::IndexRecord r;
    r.key = qrax::indexKey(pathOf(i));
    run.index.records.push_back(r);
    run.index.firstByKey.try_emplace(r.key, run.index.records.size() - 1);
  }
  run.index.loaded = true;
  long i = 0;
  for (auto _ : state) {
    std::string path = pathOf(i);
    i = (i + 7919) % n;
    benchmark::DoNotOptimize(qrax::indexLookup(run, path, nullptr, nullptr, nullptr, nullptr));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IndexLookup)->Arg(1000)->Arg(100000)->Arg(1000000);

}  // namespace
