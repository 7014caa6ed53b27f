// Hot text routines: masks are matched for every file of every area, address lists for every
// recipient of every file.
#include <benchmark/benchmark.h>

#include <string>

#include "common/text.h"
#include "ftn/address.h"

namespace {

void BM_MatchMaskList(benchmark::State& state) {
  const std::string list = "*.ZIP *.RAR *.ARJ !*.TMP !FILES.BBS *.LZH *.7Z";
  for (auto _ : state) {
    benchmark::DoNotOptimize(qrax::matchMaskList("NODELIST.Z23", list));
    benchmark::DoNotOptimize(qrax::matchMaskList("archive.zip", list));
  }
}
BENCHMARK(BM_MatchMaskList);

void BM_NormaliseAddressList(benchmark::State& state) {
  std::string list;
  for (int i = 0; i < state.range(0); ++i)
    list += " 2:" + std::to_string(5000 + i % 7) + "/" + std::to_string(i);
  const qrax::FtnAddress base{2, 5020, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(qrax::normaliseAddressList(list, base));
}
BENCHMARK(BM_NormaliseAddressList)->Arg(10)->Arg(60);

}  // namespace
