// Whatever sits where a state file should be, the program starts, shows its window and ends when
// the desktop asks: a FIFO (as a home on a network share that stops answering holds a read for
// good) is never waited on, and a link to an endless device is never read into memory.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <filesystem>

#include <gtest/gtest.h>

#include "scenarios/program_run.h"

namespace mirval::scenarios {
namespace {

constexpr int MAIN_WIDTH = 1100, MAIN_HEIGHT = 780;
// The program with its window up takes a few hundred MiB; an endless device read whole takes
// all there is.
constexpr std::uint64_t MEMORY_BOUND = std::uint64_t{1} << 30;

enum class Folder { Roaming, Local };

struct StateFile {
  Folder folder;
  const char* name;
};

constexpr StateFile STATE_FILES[] = {
    {Folder::Roaming, "settings.json"},
    {Folder::Roaming, ".window-state.json"},
    {Folder::Roaming, "registry.json"},
    {Folder::Local, "device_id"},
    {Folder::Local, "cache_rev"},
    {Folder::Local, "zoom"},
    {Folder::Local, "theme"},
    {Folder::Local, "account_lang"},
    {Folder::Local, "token.bin"},
    {Folder::Local, "data_protection.key"},
    {Folder::Local, "authorized_folders.json"},
    {Folder::Local, "authorized_folder_ids.json"},
    {Folder::Local, "update_later"},
    {Folder::Local, "ai_avatar.png"},
    {Folder::Local, "fs-activity.jsonl"},
};

enum class Entry { Fifo, LinkToDevZero };

struct Case {
  Entry entry;
  StateFile file;
};

std::string case_name(const Case& c) {
  std::string name = std::string(c.entry == Entry::Fifo ? "Fifo" : "LinkToDevZero") + "At_";
  for (const char* p = c.file.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (Entry entry : {Entry::Fifo, Entry::LinkToDevZero})
    for (const StateFile& file : STATE_FILES) cases.push_back({entry, file});
  return cases;
}

class ScenarioStateFile : public ::testing::TestWithParam<Case> {};

TEST_P(ScenarioStateFile, TheWindowComesAndTerminationEndsTheProgram) {
  const Case& c = GetParam();
  ProgramRun run;
  const std::string folder = c.file.folder == Folder::Roaming
                                 ? run.home() + "/config/com.mirval.desktop"
                                 : run.data_dir();
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  const std::string path = folder + "/" + c.file.name;
  if (c.entry == Entry::Fifo)
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  else
    ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);

  const std::string app = run.demo().web_origin() + "/chat";
  ASSERT_TRUE(run.start({"--goto", app}));
  EXPECT_TRUE(run.wait_for_window(MAIN_WIDTH, MAIN_HEIGHT)) << "no main window";
  // The web app's page loaded: start-up is over, the state files the pool reads (the saved
  // session) read by now.
  EXPECT_TRUE(run.wait_for_page(app, false)) << "the web app never loaded";
  const auto memory = run.peak_memory();
  ASSERT_TRUE(memory) << "the program ended";
  EXPECT_LT(*memory, MEMORY_BOUND);
  run.send_signal(SIGTERM);
  EXPECT_EQ(run.wait_for_end(std::chrono::seconds(20)), 0);
}

void PrintTo(const Case& c, std::ostream* out) { *out << case_name(c); }

INSTANTIATE_TEST_SUITE_P(Cases, ScenarioStateFile, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace mirval::scenarios
