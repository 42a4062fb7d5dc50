#include "update/update_files.h"

#include "common/clock.h"
#include "common/file_io.h"
#include "common/number.h"
#include "config/embedded_config.h"
#include "lib/app.h"
#include "platform/platform.h"

namespace mirval::update {

std::string update_dir(App& app) {
  auto local = app.platform().known_folders->local_app_data();
  if (!local) return app.platform().known_folders->temp_dir();
  return join_path(*local, app.config().identity.identifier);
}

std::string update_log_path(App& app) { return join_path(update_dir(app), "update.log"); }

std::string update_later_path(App& app) { return join_path(update_dir(app), "update_later"); }

void append_update_log(App& app, std::string_view message) {
  const std::string line =
      format_integer(app.clock().unix_seconds()) + " " + std::string(message) + "\n";
  append_log_line(update_log_path(app), line);
}

std::optional<std::uint64_t> parse_snooze(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_unsigned(text);
}

bool snooze_stands(App& app) {
  auto text = read_trimmed_text(update_later_path(app));
  if (!text) return false;
  auto since = parse_snooze(*text);
  if (!since) return false;
  const std::int64_t now = app.clock().unix_seconds();
  const std::uint64_t elapsed = now <= 0 || static_cast<std::uint64_t>(now) <= *since
                                    ? 0
                                    : static_cast<std::uint64_t>(now) - *since;
  return elapsed < static_cast<std::uint64_t>(SNOOZE_SECONDS);
}

void write_snooze(App& app) {
  (void)write_file_atomic(update_later_path(app), format_integer(app.clock().unix_seconds()));
}

}  // namespace mirval::update
