#pragma once

#include <optional>
#include <string>

namespace mirval::platform {

// The user folders a picker may start in.
enum class UserFolder { Desktop, Documents, Downloads, Pictures };

// The user's per-user folders; none when one cannot be resolved.
class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  virtual std::optional<std::string> roaming_app_data() = 0;
  virtual std::optional<std::string> local_app_data() = 0;
  // Where the user's caches go ($XDG_CACHE_HOME, else ~/.cache).
  virtual std::optional<std::string> cache() = 0;
  virtual std::optional<std::string> downloads() = 0;
  // The desktop's own folder of that kind, named in the user's language (xdg-user-dirs); none
  // when the desktop names none.
  virtual std::optional<std::string> user_folder(UserFolder which) = 0;
  virtual std::string temp_dir() = 0;
};

}  // namespace mirval::platform
