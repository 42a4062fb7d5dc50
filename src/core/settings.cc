#include "core/settings.h"

#include "common/failure.h"
#include "common/file_io.h"
#include "common/json.h"
#include "common/text.h"
#include "core/app_paths.h"

namespace mirval {
namespace {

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
  // A repeated member fails rather than letting the last one win.
  auto value = parse_json(text, DuplicateKeys::Refuse);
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
  ignore_failure(create_private_dirs(*dir), "the settings folder was not made");
  // Through a temporary file and a rename, so a crash mid-write never leaves a torn file.
  ignore_failure(write_file_atomic(*path, format_settings(settings)),
                 "the settings were not saved");
}

}  // namespace mirval
