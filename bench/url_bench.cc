// Parses every input of urltestdata.json with our WHATWG URL parser and with libcurl's URL API,
// in the same run. Run: url_bench [--benchmark_filter=...]; MIRVAL_URL_TESTDATA overrides the
// path of the file.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "common/file_io.h"
#include "common/json.h"
#include "common/url.h"

namespace mirval {
namespace {

struct Entry {
  std::string input;
  std::optional<std::string> base;
};

// The file's inputs are JavaScript strings; a lone surrogate escape in one is read as U+FFFD,
// as it reaches the URL parser in a browser, since a JSON reader for UTF-8 refuses it.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  auto surrogate_at = [&](std::size_t i, char low, char high) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    char d = static_cast<char>(text[i + 2] | 0x20);
    char r = static_cast<char>(text[i + 3] | 0x20);
    return d == 'd' && r >= low && r <= high;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.append(text, i, 2);
      i += 2;
    } else if (surrogate_at(i, '8', 'b') && surrogate_at(i + 6, 'c', 'f')) {
      out.append(text, i, 12);
      i += 12;
    } else if (surrogate_at(i, '8', 'b') || surrogate_at(i, 'c', 'f')) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out += text[i++];
    }
  }
  return out;
}

const std::vector<Entry>& entries() {
  static const std::vector<Entry> loaded = [] {
    std::vector<Entry> out;
    const char* env = std::getenv("MIRVAL_URL_TESTDATA");
    std::string path = env && *env ? env : MIRVAL_SHARED_TESTDATA "/url/urltestdata.json";
    auto text = read_file(path);
    if (!text) return out;
    auto data = parse_json(replace_lone_surrogate_escapes(*text));
    if (!data || !data->is_array()) return out;
    for (const auto& item : *data) {
      if (!item.is_object()) continue;  // strings are comments
      Entry entry{item.at("input").get<std::string>(), std::nullopt};
      if (item.at("base").is_string()) entry.base = item.at("base").get<std::string>();
      out.push_back(std::move(entry));
    }
    return out;
  }();
  return loaded;
}

// Bases are parsed once, outside the timed loops, by each parser in its own form.
struct MirvalCase {
  const std::string* input;
  std::optional<Result<Url>> base;
};

std::vector<MirvalCase> mirval_cases() {
  std::vector<MirvalCase> out;
  for (const auto& entry : entries()) {
    MirvalCase c{&entry.input, std::nullopt};
    if (entry.base) c.base.emplace(parse_url(*entry.base));
    out.push_back(std::move(c));
  }
  return out;
}

struct CurlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURLU, CurlHandleDeleter>;

struct CurlCase {
  const std::string* input;
  CurlHandle base;  // null without a base
};

std::vector<CurlCase> curl_cases() {
  std::vector<CurlCase> out;
  for (const auto& entry : entries()) {
    CurlCase c{&entry.input, nullptr};
    if (entry.base) {
      c.base.reset(curl_url());
      curl_url_set(c.base.get(), CURLUPART_URL, entry.base->c_str(), CURLU_NON_SUPPORT_SCHEME);
    }
    out.push_back(std::move(c));
  }
  return out;
}

void report(benchmark::State& state, std::size_t cases, std::size_t accepted) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases));
  state.counters["inputs"] = static_cast<double>(cases);
  state.counters["accepted"] = static_cast<double>(accepted);
}

void BM_ParseMirval(benchmark::State& state) {
  const auto cases = mirval_cases();
  if (cases.empty()) state.SkipWithError("no URL test data");
  std::size_t accepted = 0;
  for (auto _ : state) {
    accepted = 0;
    for (const auto& c : cases) {
      const Url* base = c.base && *c.base ? &**c.base : nullptr;
      if (c.base && !base) continue;  // the base itself does not parse
      auto url = parse_url(*c.input, base);
      accepted += url.has_value();
      benchmark::DoNotOptimize(url);
    }
  }
  report(state, cases.size(), accepted);
}

// A resolved URL starts as a copy of its base handle, since curl_url_set resolves a relative
// URL against what the handle already holds.
CURLU* curl_parse(const CurlCase& c, CURLUcode& code) {
  CURLU* handle = c.base ? curl_url_dup(c.base.get()) : curl_url();
  code = curl_url_set(handle, CURLUPART_URL, c.input->c_str(), CURLU_NON_SUPPORT_SCHEME);
  return handle;
}

void BM_ParseCurl(benchmark::State& state) {
  const auto cases = curl_cases();
  if (cases.empty()) state.SkipWithError("no URL test data");
  std::size_t accepted = 0;
  for (auto _ : state) {
    accepted = 0;
    for (const auto& c : cases) {
      CURLUcode code;
      CurlHandle handle(curl_parse(c, code));
      accepted += code == CURLUE_OK;
      benchmark::DoNotOptimize(handle.get());
    }
  }
  report(state, cases.size(), accepted);
}

void BM_ParseAndSerializeMirval(benchmark::State& state) {
  const auto cases = mirval_cases();
  if (cases.empty()) state.SkipWithError("no URL test data");
  std::size_t accepted = 0;
  for (auto _ : state) {
    accepted = 0;
    for (const auto& c : cases) {
      const Url* base = c.base && *c.base ? &**c.base : nullptr;
      if (c.base && !base) continue;
      auto url = parse_url(*c.input, base);
      if (!url) continue;
      ++accepted;
      std::string href = url->href();
      benchmark::DoNotOptimize(href);
    }
  }
  report(state, cases.size(), accepted);
}

void BM_ParseAndSerializeCurl(benchmark::State& state) {
  const auto cases = curl_cases();
  if (cases.empty()) state.SkipWithError("no URL test data");
  std::size_t accepted = 0;
  for (auto _ : state) {
    accepted = 0;
    for (const auto& c : cases) {
      CURLUcode code;
      CurlHandle handle(curl_parse(c, code));
      if (code != CURLUE_OK) continue;
      char* href = nullptr;
      if (curl_url_get(handle.get(), CURLUPART_URL, &href, 0) == CURLUE_OK) ++accepted;
      benchmark::DoNotOptimize(href);
      curl_free(href);
    }
  }
  report(state, cases.size(), accepted);
}

BENCHMARK(BM_ParseMirval);
BENCHMARK(BM_ParseCurl);
BENCHMARK(BM_ParseAndSerializeMirval);
BENCHMARK(BM_ParseAndSerializeCurl);

}  // namespace
}  // namespace mirval

BENCHMARK_MAIN();
