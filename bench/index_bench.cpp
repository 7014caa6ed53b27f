// Index lookups over a large index: the cost must not grow with the index size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "areas/file_index.h"

namespace {

// The number in the file name keeps paths distinct while 500 directories repeat: 1234 gives
// /FIDO/FILES/AREA234/F1234.ZIP.
std::string pathOf(long i) {
  return "/FIDO/FILES/AREA" + std::to_string(i % 500) + "/F" + std::to_string(i) + ".ZIP";
}

void BM_IndexLookup(benchmark::State& state) {
  const long n = state.range(0);
  const std::string file =
      (std::filesystem::temp_directory_path() / ("qrax-bench-" + std::to_string(n) + ".bin"))
          .string();
  std::vector<qrax::IndexRecord> records;
  records.reserve(n);
  for (long i = 0; i < n; ++i) records.push_back(qrax::makeIndexRecord(pathOf(i), {}, 1, 1, 0));
  qrax::FileIndex index(file);
  // Built before the timed loop, so setup cost stays out of the result.
  if (!index.open() || !index.replaceAll(records) ||
      index.load() != qrax::FileIndex::LoadResult::kLoaded) {
    state.SkipWithError("cannot build the index file");
    return;
  }
  long i = 0;
  for (auto _ : state) {
    // Building the path is timed along with the lookup.
    const std::string path = pathOf(i);
    // 7919 shares no factor with the sizes below, so each record is looked up once before any
    // repeats: for 1000, 0, 919, 838.
    i = (i + 7919) % n;
    benchmark::DoNotOptimize(index.lookup(path));
  }
  state.SetItemsProcessed(state.iterations());
  index.save();
  std::remove(file.c_str());
}
BENCHMARK(BM_IndexLookup)->Arg(1000)->Arg(100000)->Arg(1000000);

}  // namespace
