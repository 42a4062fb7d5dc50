// The cost of serving a stored file, against reading the same bytes uncompressed.
#include <benchmark/benchmark.h>

#include <string>

#include "config/page_store.h"

namespace {

using namespace mirval;

// Baseline: a copy of the file's bytes, already uncompressed in memory.
void BM_CopyUncompressed(benchmark::State& state, const char* path) {
  const std::string bytes = *config::asset_lookup(path);
  for (auto _ : state) {
    std::string copy = bytes;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The store: the lookup and the brotli decode into a new buffer.
void BM_AssetLookup(benchmark::State& state, const char* path) {
  std::size_t size = config::asset_lookup(path)->size();
  for (auto _ : state) {
    auto bytes = config::asset_lookup(path);
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// A request the way the local origin answers it: decode, fall back, pick the content type.
void BM_ServeLocalPath(benchmark::State& state, const char* path) {
  for (auto _ : state) {
    auto response = config::serve_local_path(path);
    benchmark::DoNotOptimize(response.body.data());
  }
}

BENCHMARK_CAPTURE(BM_CopyUncompressed, page, "/index.html");
BENCHMARK_CAPTURE(BM_AssetLookup, page, "/index.html");
BENCHMARK_CAPTURE(BM_CopyUncompressed, video, "/assets/mirval_hero.mp4");
BENCHMARK_CAPTURE(BM_AssetLookup, video, "/assets/mirval_hero.mp4");
BENCHMARK_CAPTURE(BM_CopyUncompressed, image, "/avatar.png");
BENCHMARK_CAPTURE(BM_AssetLookup, image, "/avatar.png");
BENCHMARK_CAPTURE(BM_ServeLocalPath, page_without_extension, "/settings");
BENCHMARK_CAPTURE(BM_ServeLocalPath, missing_falls_back, "/assets/missing.png");

}  // namespace

BENCHMARK_MAIN();
