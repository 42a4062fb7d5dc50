/*
 * Keeps each window label's geometry in a JSON file and puts it back on the window. The
 * constructor loads the file once into m_saved; restore reads that map on the UI thread and
 * applies it through m_windows, while save and save_all copy live geometry into the map and
 * rewrite the whole file. m_mutex guards only m_saved, so write copies the map into JSON under the
 * lock and does the disk work after releasing it. A missing path, or an unreadable, invalid or
 * non-object file, leaves the map empty rather than failing.
 */
#include "webview/window_state.h"

#include "common/failure.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/text.h"
#include "platform/ui_thread.h"

#include <utility>
#include <vector>

namespace mirval::webview {
namespace {

// Returns none only when the value is not an object. A key that is missing or has the wrong type
// keeps the field's default, so {"x": 5, "width": "wide"} sets x to 5 and leaves width and every
// other field as built.
std::optional<platform::WindowGeometry> geometry_from_json(const json& value) {
  if (!value.is_object()) return std::nullopt;
  platform::WindowGeometry g;
  auto integer = [&](const char* key, int& out) {
    auto it = value.find(key);
    if (it != value.end() && it->is_number_integer()) out = it->get<int>();
  };
  auto boolean = [&](const char* key, bool& out) {
    auto it = value.find(key);
    if (it != value.end() && it->is_boolean()) out = it->get<bool>();
  };
  integer("x", g.x);
  integer("y", g.y);
  integer("width", g.width);
  integer("height", g.height);
  boolean("maximized", g.maximized);
  boolean("visible", g.visible);
  // The JSON key "decorations" fills the field decorated; geometry_to_json writes the same key, so
  // the two must change together.
  boolean("decorations", g.decorated);
  boolean("fullscreen", g.fullscreen);
  return g;
}

json geometry_to_json(const platform::WindowGeometry& g) {
  return json{{"x", g.x},
              {"y", g.y},
              {"width", g.width},
              {"height", g.height},
              {"maximized", g.maximized},
              {"visible", g.visible},
              {"decorations", g.decorated},
              {"fullscreen", g.fullscreen}};
}

}  // namespace

WindowStateService::WindowStateService(platform::Windows& windows,
                                       std::optional<std::string> path)
    : m_windows(windows), m_path(std::move(path)) {
  load();
}

void WindowStateService::load() {
  if (!m_path) return;
  auto bytes = read_file(*m_path);
  if (!bytes || !is_valid_utf8(*bytes)) return;
  auto value = parse_json(*bytes);
  if (!value || !value->is_object()) return;
  for (const auto& [label, entry] : value->items()) {
    // An entry that is not an object is dropped on its own, and the other labels still load.
    if (auto g = geometry_from_json(entry)) m_saved[label] = *g;
  }
}

void WindowStateService::restore(std::string_view label, platform::ShowFocus focus) {
  platform::assert_ui_thread();
  auto saved = this->saved(label);
  if (saved) {
    platform::WindowGeometry g = *saved;
    // A saved size of zero (never shown) keeps the size the window was built with.
    if (g.width <= 0 || g.height <= 0) {
      // If the window's current geometry cannot be read, the zero size is applied as saved.
      if (auto current = m_windows.geometry(label)) {
        g.width = current->width;
        g.height = current->height;
      }
    }
    // Each failure is reported and skipped, so a bad saved state never stops a window from being
    // built.
    ignore_failure(m_windows.set_geometry(label, g), "a window's saved place was not restored");
  }
  // A label with nothing saved is treated as visible, so a window seen for the first time is
  // shown.
  if (!saved || saved->visible) {
    ignore_failure(m_windows.show(label), "a restored window was not shown");
    if (focus == platform::ShowFocus::Take)
      ignore_failure(m_windows.focus(label), "a restored window was not focused");
  }
}

void WindowStateService::save(std::string_view label) {
  platform::assert_ui_thread();
  auto g = m_windows.geometry(label);
  // A label the platform does not report leaves both the map and the file untouched.
  if (!g) return;
  {
    std::lock_guard lock(m_mutex);
    m_saved[std::string(label)] = *g;
  }
  // write takes m_mutex itself, so it runs after the scope has released it; std::mutex cannot be
  // locked twice by one thread.
  write();
}

void WindowStateService::save_all() {
  platform::assert_ui_thread();
  // The windows are asked before the lock is taken.
  std::vector<std::pair<std::string, platform::WindowGeometry>> open;
  for (const auto& label : m_windows.labels()) {
    if (auto g = m_windows.geometry(label)) open.emplace_back(label, *g);
  }
  {
    std::lock_guard lock(m_mutex);
    // Only open windows are overwritten; labels of closed windows keep their earlier entries and
    // are written again.
    for (auto& [label, g] : open) m_saved[std::move(label)] = g;
  }
  write();
}

std::optional<platform::WindowGeometry> WindowStateService::saved(std::string_view label) const {
  std::lock_guard lock(m_mutex);
  auto it = m_saved.find(label);
  if (it == m_saved.end()) return std::nullopt;
  return it->second;
}

void WindowStateService::write() {
  if (!m_path) return;
  json out = json::object();
  {
    std::lock_guard lock(m_mutex);
    for (const auto& [label, g] : m_saved) out[label] = geometry_to_json(g);
  }
  // Only the part before the last '/' is created as a folder; a path with no '/' skips this step.
  auto slash = m_path->rfind('/');
  if (slash != std::string::npos)
    ignore_failure(create_private_dirs(m_path->substr(0, slash)),
                   "the window state folder was not made");
  // The whole map is written each time, so entries loaded at start-up for windows not open this
  // run survive the save.
  ignore_failure(write_file_atomic(*m_path, dump_json(out)), "the window state was not saved");
}

}  // namespace mirval::webview
