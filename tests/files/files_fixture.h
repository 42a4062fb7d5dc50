#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/json.h"
#include "files/files_state.h"
#include "files/fs_approval.h"
#include "remote/remote_state.h"
#include "support/test_app.h"

namespace mirval::files {

// Entries of a listing or search reply (the page's or the assistant's), by their "name".
template <class Entry, class Entries>
std::map<std::string, Entry> entries_by_name(const Entries& entries) {
  std::map<std::string, Entry> out;
  for (const auto& entry : entries) out[entry["name"].template get<std::string>()] = entry;
  return out;
}

// A ready App with FilesState registered and one authorized folder, `root`, in canonical form
// (a temporary folder apart from the program's own folders).
class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    (void)create_dirs(t.local_dir());
    (void)create_dirs(t.roaming_dir());
    state = load_files_state(t.app());
    t.app().manage(state);
    root = *canonical_path(folder.path());
    state->folders.set({root});
  }

  App& app() { return t.app(); }
  platform::headless::HeadlessPlatform& platform() { return t.platform(); }
  platform::headless::HeadlessDialogs& dialogs() { return t.platform().headless_dialogs(); }
  std::string at(std::string_view name) const { return join_path(root, name); }

  // Registers the service state, woken on a change of the folder list as the shell wires it, so
  // a test can see the device loop's wake.
  std::shared_ptr<remote::RemoteState> remote_state() {
    auto remote = std::make_shared<remote::RemoteState>();
    t.app().manage(remote);
    state->on_folders_changed = [remote] { remote->wake.notify(); };
    return remote;
  }

  // The activity log's lines, parsed.
  std::vector<json> log_lines() {
    std::vector<json> out;
    auto bytes = read_file(state->activity_file);
    if (!bytes) return out;
    std::string_view text = *bytes;
    while (!text.empty()) {
      auto end = text.find('\n');
      auto parsed = parse_json(text.substr(0, end));
      EXPECT_TRUE(parsed) << text.substr(0, end);
      if (parsed) out.push_back(*parsed);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    return out;
  }
  // The actions of the log, in order.
  std::vector<std::string> logged_actions() {
    std::vector<std::string> out;
    for (const auto& line : log_lines()) out.push_back(line["action"].get<std::string>());
    return out;
  }

  // A token the owner granted by answering yes.
  std::string grant(const std::string& action, const std::string& path,
                    std::optional<std::string> dst = std::nullopt) {
    dialogs().answer_yes_no(true);
    auto token = fs_request_approval(app(), action, path, std::move(dst), std::nullopt);
    EXPECT_TRUE(token) << token.error().message;
    return token ? token->get<std::string>() : std::string();
  }

  static std::string error_of(const Result<json>& r) {
    return r ? "<ok: " + dump_json(*r) + ">" : r.error().message;
  }

  mirval::testing::TestApp t;
  mirval::testing::TempDir folder;
  std::shared_ptr<FilesState> state;
  std::string root;
};

}  // namespace mirval::files
