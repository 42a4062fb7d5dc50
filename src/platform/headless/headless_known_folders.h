#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/known_folders.h"

namespace mirval::platform::headless {

// Folders from the XDG variables, as the real backend resolves them; a test may override them.
class HeadlessKnownFolders final : public KnownFolders {
 public:
  HeadlessKnownFolders();
  std::optional<std::string> roaming_app_data() override { return roaming; }
  std::optional<std::string> local_app_data() override { return local; }
  std::optional<std::string> cache() override { return cache_dir; }
  std::optional<std::string> downloads() override { return downloads_dir; }
  std::optional<std::string> user_folder(UserFolder which) override {
    auto it = user_folders.find(which);
    if (it == user_folders.end()) return std::nullopt;
    return it->second;
  }
  std::string temp_dir() override { return temp; }

  std::optional<std::string> roaming;
  std::optional<std::string> local;
  // None by default: no web engine keeps a cache here.
  std::optional<std::string> cache_dir;
  std::optional<std::string> downloads_dir;
  // None by default, as on a desktop without xdg-user-dirs.
  std::map<UserFolder, std::string> user_folders;
  std::string temp = "/tmp";
};

}  // namespace mirval::platform::headless
