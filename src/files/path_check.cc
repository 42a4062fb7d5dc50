#include "files/path_check.h"

#include "common/file_io.h"
#include "common/text.h"
#include "common/tree_walk.h"
#include "core/app.h"
#include "files/files_state.h"
#include "files/mount_table.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <initializer_list>

namespace mirval::files {
namespace {

// Walks the components of a path, skipping empty and "." ones.
class Components {
 public:
  explicit Components(std::string_view path) : m_rest(path) {}
  std::optional<std::string_view> next() {
    while (!m_rest.empty()) {
      auto slash = m_rest.find('/');
      auto part = m_rest.substr(0, slash);
      m_rest = slash == std::string_view::npos ? std::string_view() : m_rest.substr(slash + 1);
      if (!part.empty() && part != ".") return part;
    }
    return std::nullopt;
  }

 private:
  std::string_view m_rest;
};

// True when `prefix`'s components lead `path`'s; with `whole`, when they are all of them.
bool leading_components(std::string_view path, std::string_view prefix, bool whole) {
  if (path.starts_with('/') != prefix.starts_with('/')) return false;
  Components p(path), f(prefix);
  for (;;) {
    auto want = f.next();
    auto have = p.next();
    if (!want) return !whole || !have;
    if (!have || *have != *want) return false;
  }
}

// The canonical form of a folder that may not exist yet: that of its nearest existing ancestor,
// the missing rest joined as written. None when the rest holds "..", which no walk can pass.
std::optional<std::string> canonical_or_planned(const std::string& path) {
  if (auto canonical = canonical_path(path)) return std::move(*canonical);
  auto split = split_last_component(path);
  if (!split || split->parent.empty()) return std::nullopt;
  auto parent = canonical_or_planned(split->parent);
  if (!parent) return std::nullopt;
  return join_path(*parent, split->name);
}

// The absolute entries of a colon-separated list; `fallback` when the variable is unset or
// empty. Relative entries are ignored, as
// https://specifications.freedesktop.org/basedir-spec/latest/#variables asks.
void add_folder_list(std::vector<std::string>& out, const std::optional<std::string>& value,
                     std::initializer_list<const char*> fallback) {
  if (!value || value->empty()) {
    out.insert(out.end(), fallback.begin(), fallback.end());
    return;
  }
  std::string_view rest = *value;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (entry.starts_with('/')) out.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
}

// The desktop's configuration and data folders as the environment gives them now. Unset homes
// default below ~/.config and ~/.local, which are listed anyway.
std::vector<std::string> desktop_folders(platform::Environment& env) {
  std::vector<std::string> out;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    auto value = env.get(name);
    if (value && value->starts_with('/')) out.push_back(std::move(*value));
  }
  add_folder_list(out, env.get("XDG_CONFIG_DIRS"), {"/etc/xdg"});
  add_folder_list(out, env.get("XDG_DATA_DIRS"), {"/usr/local/share", "/usr/share"});
  if (auto home = env.get("HOME"); home && home->starts_with('/')) {
    out.push_back(join_path(*home, ".config"));
    out.push_back(join_path(*home, ".local"));
  }
  return out;
}

bool has_hidden_component(std::string_view path) {
  Components parts(path);
  while (auto part = parts.next()) {
    if (part->front() == '.') return true;
  }
  return false;
}

}  // namespace

std::string path_text(std::string_view path) { return lossy_utf8(path); }

bool same_path(std::string_view a, std::string_view b) { return leading_components(a, b, true); }

bool path_inside(std::string_view path, std::string_view folder) {
  return leading_components(path, folder, false);
}

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<SplitPath> split_last_component(std::string_view path) {
  for (;;) {
    if (path.size() > 1 && path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path.ends_with("/.")) {
      path.remove_suffix(2);
    } else {
      break;
    }
  }
  if (path.empty() || path == "/") return std::nullopt;
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == ".." || name == ".") return std::nullopt;
  SplitPath out;
  out.name = std::string(name);
  if (slash == 0) {
    // assign(1, ...) rather than = "/": g++ 12 gives a false -Wrestrict warning for the latter.
    out.parent.assign(1, '/');
  } else if (slash != std::string_view::npos) {
    out.parent = std::string(path.substr(0, slash));
  }
  return out;
}

Result<std::string> resolve_authorized_path(App& app, std::string_view path, PathMode mode) {
  // A C string would end at the NUL and name another file than the text the page sent.
  if (path.find('\0') != std::string_view::npos) return Error(INVALID_PATH);
  std::string candidate;
  if (mode == PathMode::MustExist) {
    auto canonical = canonical_path(std::string(path));
    if (!canonical) return Error(PATH_NOT_FOUND);
    candidate = std::move(*canonical);
  } else {
    auto split = split_last_component(path);
    if (!split) return Error(INVALID_PATH);
    auto parent = canonical_path(split->parent);
    if (!parent) return Error(PARENT_NOT_FOUND);
    candidate = join_path(*parent, split->name);
  }
  auto state = app.state<FilesState>();
  auto inside_folders = [&] {
    return state->folders.with_lock([&](const std::vector<std::string>& folders) {
      for (const auto& folder : folders) {
        if (path_inside(candidate, folder)) return true;
      }
      return false;
    });
  };
  // A stick plugged in again grants its folder again.
  bool inside = inside_folders();
  if (!inside && bring_back_away_folders(app)) inside = inside_folders();
  if (!inside || state->program.reaches(candidate)) return Error(OUTSIDE_FOLDERS);
  return candidate;
}

namespace {

// The absolute form of a path as it was sent: relative paths start at the current folder, as the
// check resolves them.
std::string as_written(std::string_view written) {
  if (written.starts_with('/')) return std::string(written);
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return std::string(written);
  return join_path(cwd, written);
}

// The links directly inside `folder` (a dotfile manager's ~/.config/autostart or ~/.ssh), each
// taken where it leads.
void add_linked_entries(std::vector<std::string>& out, const std::string& folder,
                        bool hidden_only) {
  (void)list_dir(folder, [&](int dir_fd, const char* name) {
    struct stat st {};
    if ((!hidden_only || name[0] == '.') &&
        ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      out.push_back(join_path(folder, name));
    return WalkStep::Continue;
  });
}

}  // namespace

bool create_needs_owner(App& app, std::string_view written, std::string_view resolved) {
  if (has_hidden_component(as_written(written)) || has_hidden_component(resolved)) return true;
  auto& env = *app.platform().environment;
  std::vector<std::string> folders = desktop_folders(env);
  // Each desktop folder wherever its links lead: the folders themselves, the links directly
  // inside the user's own (~/.config/autostart, ~/.local/share/applications kept by a dotfile
  // manager), and the home's hidden entries that are links (~/.ssh kept in a synced folder).
  std::vector<std::string> own;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    if (auto value = env.get(name); value && value->starts_with('/')) own.push_back(*value);
  }
  const auto home = env.get("HOME");
  if (home && home->starts_with('/')) {
    for (const char* name : {".config", ".local", ".local/share", ".local/state"})
      own.push_back(join_path(*home, name));
    add_linked_entries(folders, *home, true);
  }
  for (const auto& folder : own) add_linked_entries(folders, folder, false);
  std::vector<std::string> canonical;
  std::vector<EntryId> ids;
  for (const std::string& folder : folders) {
    auto place = canonical_or_planned(folder);
    if (!place) continue;
    struct stat st {};
    if (::stat(place->c_str(), &st) == 0) ids.push_back(entry_id(st));
    canonical.push_back(std::move(*place));
  }
  // The new entry at each place it lies at, views of other folders (bindfs) followed to their
  // source; a bind mount shows the same folder, with the same (device, inode), at another path.
  for (const std::string& place : viewed_places(read_mount_table(), std::string(resolved))) {
    if (has_hidden_component(place)) return true;
    for (const auto& folder : canonical) {
      if (path_inside(place, folder)) return true;
    }
    for (std::string at = place; at.size() > 1;) {
      const auto slash = at.rfind('/');
      at.resize(slash == 0 ? 1 : slash);
      struct stat st {};
      if (::stat(at.c_str(), &st) == 0 &&
          std::find(ids.begin(), ids.end(), entry_id(st)) != ids.end())
        return true;
    }
  }
  return false;
}

Result<CheckedEntry> resolve_authorized_entry(App& app, std::string_view path) {
  CheckedEntry out;
  out.path = TRY(resolve_authorized_path(app, path, PathMode::MustExist));
  auto id = entry_id_nofollow(out.path);
  if (!id) return Error(PATH_NOT_FOUND);
  out.id = *id;
  return out;
}

Result<void> check_holds_no_program_folder(App& app, const std::string& source) {
  if (app.state<FilesState>()->program.inside(source)) return Error(OUTSIDE_FOLDERS);
  return {};
}

}  // namespace mirval::files
