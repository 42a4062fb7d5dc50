// Reads one large text file through the executor of the assistant's file steps, in a process of
// its own, so that bench/remote_read_bench.sh can time the whole process and take its peak
// memory against cat of the same file.
//   remote_read_bench --prepare <file> <bytes>   writes the text file when it is missing
//   remote_read_bench <file>                     the "read" step on it, once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/clock.h"
#include "common/file_io.h"
#include "common/runtime.h"
#include "common/text.h"
#include "config/embedded_config.h"
#include "core/app.h"
#include "files/files_state.h"
#include "files/remote_files.h"
#include "platform/headless/headless_platform.h"

namespace {

using namespace mirval;

int fail(const std::string& what) {
  std::fprintf(stderr, "remote_read_bench: %s\n", what.c_str());
  return 1;
}

// Lines like those of a long report in several languages: ASCII for the most part, with
// characters of two, three and four bytes on every line.
int prepare(const std::string& path, std::uint64_t bytes) {
  if (path_exists(path)) return 0;
  const std::string partial = path + ".partial";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) return fail("cannot write " + partial);
  std::uint64_t written = 0;
  char line[160];
  for (std::uint64_t n = 0; written < bytes; ++n) {
    const int size = std::snprintf(line, sizeof line,
                                   "%010llu Relat\xC3\xB3rio de vendas \xE2\x80\x94 \xE6\x9D\xB1"
                                   "\xE4\xBA\xAC \xE2\x82\xAC%llu \xF0\x9F\x93\x88 quarterly "
                                   "figures and notes\n",
                                   static_cast<unsigned long long>(n),
                                   static_cast<unsigned long long>(n % 9973));
    if (std::fwrite(line, 1, static_cast<std::size_t>(size), out) != static_cast<std::size_t>(size))
      return fail("short write");
    written += static_cast<std::uint64_t>(size);
  }
  if (std::fclose(out) != 0) return fail("cannot close " + partial);
  std::filesystem::rename(partial, path);
  return 0;
}

int read_once(const std::string& path) {
  const auto file = canonical_path(path);
  if (!file) return fail("no file " + path);
  const std::string dir = std::filesystem::path(*file).parent_path().string();
  const std::string home = join_path(dir, "app");

  platform::headless::HeadlessPlatform platform;
  auto& folders = platform.headless_folders();
  const std::string local = join_path(join_path(home, "local"), "com.mirval.desktop");
  folders.roaming = join_path(home, "roaming");
  folders.local = join_path(home, "local");
  folders.temp = home;
  RealClock clock;
  Runtime runtime;
  auto config = config::build_context();
  if (!config) return fail("no configuration");
  {
    App app(platform, clock, runtime, *config, {"remote_read_bench"});
    if (!create_dirs(local)) return fail("cannot make " + local);
    auto state = files::load_files_state(app);
    state->folders.set({dir});
    app.manage(state);

    auto read = files::run_file_action(app, "bench", "read", {{"path", *file}});
    if (!read) return fail(read.error().message);
    const std::string& text = (*read)["text"].get_ref<const std::string&>();
    std::printf("kept_chars=%zu kept_bytes=%zu\n", count_scalars(text), text.size());
  }
  clock.shut_down();
  runtime.shut_down();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--prepare")
    return prepare(argv[2], std::strtoull(argv[3], nullptr, 10));
  if (argc == 2) return read_once(argv[1]);
  return fail("usage: remote_read_bench --prepare <file> <bytes> | <file>");
}
