#include "update/update_files.h"

#include <algorithm>

#include "common/clock.h"
#include "common/failure.h"
#include "common/file_io.h"
#include "common/number.h"
#include "config/embedded_config.h"
#include "core/app.h"
#include "platform/platform.h"

namespace mirval::update {

std::optional<std::string> update_dir(App& app) {
  auto& folders = *app.platform().known_folders;
  auto local = folders.local_app_data();
  if (local) return join_path(*local, app.config().identity.identifier);
  // Fixed names right in the shared temporary folder could be planted by another user.
  auto own = private_temp_dir(folders.temp_dir(), app.config().identity.identifier);
  if (!own) return std::nullopt;
  return own.release_value();
}

namespace {

std::optional<std::string> update_file(App& app, std::string_view name) {
  auto dir = update_dir(app);
  if (!dir) return std::nullopt;
  return join_path(*dir, name);
}

}  // namespace

std::optional<std::string> update_log_path(App& app) { return update_file(app, "update.log"); }

std::optional<std::string> update_later_path(App& app) { return update_file(app, "update_later"); }

void append_update_log(App& app, std::string_view message) {
  auto path = update_log_path(app);
  if (!path) return;
  const std::string line =
      format_integer(app.clock().unix_seconds()) + " " + std::string(message) + "\n";
  ignore_failure(append_log_line(*path, line), "the update log was not written");
}

std::optional<std::uint64_t> parse_snooze(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_unsigned(text);
}

bool snooze_stands(App& app) {
  auto path = update_later_path(app);
  if (!path) return false;
  auto text = read_trimmed_text(*path);
  if (!text) return false;
  auto since = parse_snooze(*text);
  if (!since) return false;
  const std::uint64_t now =
      static_cast<std::uint64_t>(std::max<std::int64_t>(app.clock().unix_seconds(), 0));
  const auto length = static_cast<std::uint64_t>(SNOOZE_SECONDS);
  // Written while the clock was ahead: a moment further ahead than the snooze lasts was never
  // a real one, and would hold the checks back until the clock caught up.
  if (*since > now) return *since - now <= length;
  return now - *since < length;
}

void write_snooze(App& app) {
  if (auto path = update_later_path(app))
    ignore_failure(write_file_atomic(*path, format_integer(app.clock().unix_seconds())),
                   "the update snooze was not saved");
}

}  // namespace mirval::update
