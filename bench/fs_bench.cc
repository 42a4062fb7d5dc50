// The page search against GNU find -iname on one generated tree of 200,000 entries with no
// match; on one log of 1,000,000 lines, the activity tail (limit 50) against reading the whole
// log and against GNU tail, and the `fs_activity` command for the last 50 lines and for the
// whole log, the latter against wc -l reading the same bytes. The tree and the log are made once
// under $MIRVAL_BENCH_DIR (default: <temp>/mirval-fs-bench) and kept for later runs.
// bench/fs_bench.sh runs each case in a process of its own to report its peak memory.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/file_io.h"
#include "common/runtime.h"
#include "common/text.h"
#include "config/embedded_config.h"
#include "core/app.h"
#include "files/activity_log.h"
#include "files/files_state.h"
#include "files/fs_read.h"
#include "files/fs_search.h"
#include "platform/headless/headless_platform.h"

extern char** environ;

namespace {

constexpr int TREE_TOP = 20;
constexpr int TREE_MIDDLE = 20;
// 20 + 20 * 20 folders and 400 * 499 files, the root not counted: 200,000 entries.
constexpr int FILES_PER_FOLDER = 499;
constexpr int LOG_LINES = 1'000'000;
constexpr const char* NO_MATCH = "zq-no-such-name";

std::string bench_dir() {
  if (const char* dir = std::getenv("MIRVAL_BENCH_DIR")) return dir;
  return (std::filesystem::temp_directory_path() / "mirval-fs-bench").string();
}

void fail(const std::string& what) {
  std::fprintf(stderr, "fs_bench: %s\n", what.c_str());
  std::exit(1);
}

// Names like the ones in a documents folder; every tenth carries an accent, so both the ASCII
// path of the search and ICU get their share.
std::string file_name(int folder, int i) {
  char name[64];
  std::snprintf(name, sizeof name,
                i % 10 == 0 ? "Relat\xC3\xB3rio-%03d-%03d.pdf" : "Report-%03d-%03d.txt", folder, i);
  return name;
}

const std::string& tree_root() {
  static const std::string root = [] {
    const std::string dir = mirval::join_path(bench_dir(), "tree");
    const std::string done = mirval::join_path(bench_dir(), "tree.done");
    if (mirval::path_exists(done)) return dir;
    std::filesystem::remove_all(dir);
    int folder = 0;
    for (int a = 0; a < TREE_TOP; ++a) {
      const std::string top = mirval::join_path(dir, "Projects-" + std::to_string(a));
      for (int b = 0; b < TREE_MIDDLE; ++b, ++folder) {
        const std::string middle = mirval::join_path(top, "Folder-" + std::to_string(b));
        if (!mirval::create_dirs(middle)) fail("cannot create " + middle);
        for (int i = 0; i < FILES_PER_FOLDER; ++i) {
          if (!mirval::write_file(mirval::join_path(middle, file_name(folder, i)), ""))
            fail("cannot write into " + middle);
        }
      }
    }
    if (!mirval::write_file(done, "")) fail("cannot write " + done);
    return dir;
  }();
  return root;
}

const std::string& log_file() {
  static const std::string file = [] {
    const std::string path = mirval::join_path(bench_dir(), "fs-activity.jsonl");
    const std::string done = path + ".done";
    if (mirval::path_exists(done)) return path;
    if (!mirval::create_dirs(bench_dir())) fail("cannot create " + bench_dir());
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) fail("cannot write " + path);
    for (int i = 0; i < LOG_LINES; ++i) {
      const std::string line = mirval::files::activity_line(
          i % 3 ? "read" : "edit",
          "/home/user/Documents/Projects/report-" + std::to_string(i) + ".txt", true,
          1'780'000'000 + i / 100);
      std::fwrite(line.data(), 1, line.size(), out);
    }
    if (std::fclose(out) != 0) fail("cannot write " + path);
    if (!mirval::write_file(done, "")) fail("cannot write " + done);
    return path;
  }();
  return file;
}

// Runs a command with its output thrown away; its peak memory is the children's maximum.
void run_command(benchmark::State& state, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    state.SkipWithError(("cannot run " + args[0]).c_str());
  int status = 0;
  ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    state.SkipWithError((args[0] + " failed").c_str());
}

void report_child_peak(benchmark::State& state) {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  state.counters["child_peak_kib"] = static_cast<double>(usage.ru_maxrss);
}

void BM_FsSearchNoMatch(benchmark::State& state) {
  const std::string& root = tree_root();
  std::size_t found = 0;
  for (auto _ : state) {
    auto matches = mirval::files::search_entries(root, NO_MATCH, 500, {});
    found += matches.size();
    benchmark::DoNotOptimize(matches);
  }
  if (found != 0) state.SkipWithError("the query matched");
  state.counters["entries"] = TREE_TOP + TREE_TOP * TREE_MIDDLE * (1 + FILES_PER_FOLDER);
}
BENCHMARK(BM_FsSearchNoMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindInameNoMatch(benchmark::State& state) {
  const std::string& root = tree_root();
  for (auto _ : state)
    run_command(state, {"find", root, "-iname", std::string("*") + NO_MATCH + "*"});
  report_child_peak(state);
}
BENCHMARK(BM_FindInameNoMatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ActivityTail50(benchmark::State& state) {
  const std::string& file = log_file();
  for (auto _ : state) {
    auto lines = mirval::files::last_activity_lines(file, 50);
    if (lines.size() != 50) state.SkipWithError("wrong line count");
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ActivityTail50)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole log's lines read, split and checked, each handed on and nothing kept: what
// `fs_activity` does before it builds its JSON reply of a string per line.
void BM_ActivityReadWholeLog(benchmark::State& state) {
  const std::string& file = log_file();
  for (auto _ : state) {
    std::size_t count = 0;
    const bool read = mirval::files::for_each_last_activity_line(
        file, SIZE_MAX, [&](std::string_view line) { count += !line.empty(); });
    if (!read || count != LOG_LINES) state.SkipWithError("wrong line count");
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_ActivityReadWholeLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain way: read the whole file, check it, split it, keep the last 50.
void BM_ActivityWholeFile50(benchmark::State& state) {
  const std::string& file = log_file();
  for (auto _ : state) {
    auto bytes = mirval::read_file(file, SIZE_MAX);
    if (!bytes || !mirval::is_valid_utf8(*bytes)) state.SkipWithError("unreadable log");
    std::vector<std::string_view> lines;
    std::string_view text = *bytes;
    for (std::size_t pos = 0; pos < text.size();) {
      std::size_t end = std::min(text.find('\n', pos), text.size());
      lines.push_back(text.substr(pos, end - pos));
      pos = end + 1;
    }
    std::vector<std::string> last(lines.end() - 50, lines.end());
    benchmark::DoNotOptimize(last);
  }
}
BENCHMARK(BM_ActivityWholeFile50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TailCommand50(benchmark::State& state) {
  const std::string& file = log_file();
  for (auto _ : state) run_command(state, {"tail", "-n", "50", file});
  report_child_peak(state);
}
BENCHMARK(BM_TailCommand50)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The program's `fs_activity` command on the benchmark log: an application on the headless
// backend whose local data folder holds the log (a hard link, so nothing is copied) as its
// activity file.
class ActivityApp {
 public:
  ActivityApp() : m_config(mirval::config::build_context()) {
    if (!m_config) fail("no configuration");
    const std::string local = mirval::join_path(bench_dir(), "activity-home");
    const std::string data = mirval::join_path(local, m_config->identity.identifier);
    const std::string activity = mirval::join_path(data, "fs-activity.jsonl");
    if (!mirval::create_dirs(data)) fail("cannot create " + data);
    ::unlink(activity.c_str());
    if (::link(log_file().c_str(), activity.c_str()) != 0) fail("cannot link " + activity);
    m_platform.headless_folders().local = local;
    m_app.emplace(m_platform, m_clock, m_runtime, *m_config, std::vector<std::string>{"fs_bench"});
    auto state = mirval::files::load_files_state(*m_app);
    if (!mirval::path_exists(state->activity_file))
      fail("the activity file is not the benchmark log");
    m_app->manage(state);
  }
  mirval::App& app() { return *m_app; }

 private:
  mirval::platform::headless::HeadlessPlatform m_platform;
  mirval::RealClock m_clock;
  mirval::Runtime m_runtime;
  mirval::Result<mirval::config::EmbeddedConfig> m_config;
  std::optional<mirval::App> m_app;
};

std::size_t reply_lines(mirval::App& app, std::uint64_t limit) {
  auto reply = mirval::files::fs_activity(app, limit);
  if (!reply) return 0;
  auto parsed = mirval::parse_json(mirval::dump_json(*reply));
  return parsed && parsed->is_array() ? parsed->size() : 0;
}

void run_fs_activity(benchmark::State& state, std::uint64_t limit, std::size_t lines) {
  log_file();
  // Never destroyed: the process ends with the benchmarks.
  static ActivityApp& activity = *new ActivityApp;
  // The reply as the page reads it, once, outside the timing.
  if (reply_lines(activity.app(), limit) != lines) state.SkipWithError("wrong line count");
  for (auto _ : state) {
    auto out = mirval::files::fs_activity(activity.app(), limit);
    benchmark::DoNotOptimize(out);
  }
}

void BM_FsActivity50(benchmark::State& state) { run_fs_activity(state, 50, 50); }
BENCHMARK(BM_FsActivity50)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A limit above the count: every line of the log.
void BM_FsActivityWholeLog(benchmark::State& state) {
  run_fs_activity(state, 2 * LOG_LINES, LOG_LINES);
}
BENCHMARK(BM_FsActivityWholeLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reply's text as the page gets it: the command and dump_json, which copies it once.
void BM_FsActivityWholeLogText(benchmark::State& state) {
  log_file();
  static ActivityApp& activity = *new ActivityApp;
  for (auto _ : state) {
    auto out = mirval::files::fs_activity(activity.app(), 2 * LOG_LINES);
    auto text = mirval::dump_json(*out);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FsActivityWholeLogText)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same text built as before: a JSON value for each line, then the array dumped.
void BM_FsActivityWholeLogValues(benchmark::State& state) {
  const std::string& file = log_file();
  for (auto _ : state) {
    mirval::ordered_json out = mirval::ordered_json::array();
    if (!mirval::files::for_each_last_activity_line(
            file, 2 * LOG_LINES, [&](std::string_view line) { out.emplace_back(line); }))
      state.SkipWithError("unreadable log");
    auto text = mirval::dump_json(out);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FsActivityWholeLogValues)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for reading the whole log: counting its lines.
void BM_WcLines(benchmark::State& state) {
  const std::string& file = log_file();
  for (auto _ : state) run_command(state, {"wc", "-l", file});
  report_child_peak(state);
}
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// "--prepare" makes the tree and the log and ends, so that no timed process pays for them.
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--prepare") {
    std::printf("tree %s\nlog %s\n", tree_root().c_str(), log_file().c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
