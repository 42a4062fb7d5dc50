#include "lib/settings.h"

#include <set>

#include "common/file_io.h"
#include "common/json.h"
#include "common/text.h"
#include "lib/app_paths.h"

namespace mirval {
namespace {

// nlohmann keeps the last of two equal keys; a repeated member must fail instead, so the parser
// callback tracks the names seen at each depth.
std::optional<json> parse_rejecting_duplicates(std::string_view text) {
  std::vector<std::set<std::string>> seen;
  bool duplicate = false;
  json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case json::parse_event_t::key:
        if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
          duplicate = true;
        break;
      default:
        break;
    }
    (void)depth;
    return true;
  };
  json value = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

// False when `value` is neither a boolean nor null.
bool read_geo(const json& value, std::optional<bool>& geo) {
  if (value.is_null()) {
    geo.reset();
    return true;
  }
  if (!value.is_boolean()) return false;
  geo = value.get<bool>();
  return true;
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view text) {
  // Only JSON's own white space may surround the value; nlohmann allows exactly that set.
  auto value = parse_rejecting_duplicates(text);
  if (!value) return std::nullopt;
  Settings settings;
  if (value->is_object()) {
    auto shortcut = value->find("shortcut");
    if (shortcut == value->end() || !shortcut->is_string()) return std::nullopt;
    settings.shortcut = shortcut->get<std::string>();
    if (auto geo = value->find("geo"); geo != value->end() && !read_geo(*geo, settings.geo))
      return std::nullopt;
    return settings;
  }
  if (value->is_array()) {
    if (value->empty() || value->size() > 2) return std::nullopt;
    if (!(*value)[0].is_string()) return std::nullopt;
    settings.shortcut = (*value)[0].get<std::string>();
    if (value->size() == 2 && !read_geo((*value)[1], settings.geo)) return std::nullopt;
    return settings;
  }
  return std::nullopt;
}

std::string format_settings(const Settings& settings) {
  // ensure_ascii off: characters other than quote, backslash and controls stay UTF-8.
  std::string shortcut = json(settings.shortcut).dump(-1, ' ', false, json::error_handler_t::replace);
  std::string geo = settings.geo ? (*settings.geo ? "true" : "false") : "null";
  return "{\n  \"shortcut\": " + shortcut + ",\n  \"geo\": " + geo + "\n}";
}

Settings read_settings(App& app) {
  auto path = settings_path(app);
  if (!path) return {};
  auto bytes = read_file(*path);
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  return parse_settings(*bytes).value_or(Settings{});
}

void save_settings(App& app, const Settings& settings) {
  auto dir = roaming_dir(app);
  auto path = settings_path(app);
  if (!dir || !path) return;
  (void)create_dirs(*dir);
  // Through a temporary file and a rename, so a crash mid-write never leaves a torn file.
  (void)write_file_atomic(*path, format_settings(settings));
}

}  // namespace mirval
