/*
 * Reads and writes the small state files in the local data folder: the device id, the zoom factor,
 * the account language and the web-cache revision. Each reader trims the file's text and falls
 * back on missing or invalid content (a new id, 1.0, no language, not current). Writes go through
 * write_file_atomic, and their failures are reported and ignored.
 */
#include "shell/state_files.h"

#include <array>
#include <cstdint>

#include "common/failure.h"
#include "common/file_io.h"
#include "common/number.h"
#include "common/uuid.h"
#include "core/app.h"
#include "core/fatal.h"
#include "core/ui_language.h"
#include "native/native_state.h"
#include "platform/platform.h"

namespace mirval {

std::string read_or_create_device_id(App& app, const std::string& local_dir) {
  const std::string path = join_path(local_dir, "device_id");
  // A blank file counts as missing, so a new id replaces it.
  if (auto stored = read_trimmed_text(path); stored && !stored->empty()) return *stored;
  std::array<std::uint8_t, 16> bytes{};
  if (auto r = app.platform().random->fill(bytes.data(), bytes.size()); !r)
    fatal_exit("could not retrieve random bytes for uuid: " + r.error().message);
  // The sixteen bytes from the platform's random source are formatted as a version 4 UUID.
  std::string id = format_uuid_v4(bytes);
  // The new id serves this run even when it cannot be stored. Written whole or not at all: a
  // torn id would be read back as this PC's id on every later start.
  ignore_failure(write_file_atomic(path, id), "the device id was not saved");
  return id;
}

double read_zoom(const std::string& local_dir) {
  auto text = read_trimmed_text(join_path(local_dir, "zoom"));
  if (!text) return 1.0;
  auto value = parse_decimal(*text);
  if (!value) return 1.0;
  // Only an exact match with a zoom step is kept; a value between steps gives 1.0, not the nearest
  // step.
  for (double step : native::ZOOM_STEPS) {
    if (*value == step) return step;
  }
  return 1.0;
}

std::optional<std::string> read_account_language(const std::string& local_dir) {
  auto text = read_trimmed_text(join_path(local_dir, "account_lang"));
  if (!text || !is_account_language(*text)) return std::nullopt;
  return text;
}

bool cache_revision_current(const std::string& local_dir) {
  auto text = read_trimmed_text(join_path(local_dir, "cache_rev"));
  // The text is compared after trimming, so "2" followed by a line end still counts as current.
  return text && *text == CACHE_REVISION;
}

void write_cache_revision(const std::string& local_dir) {
  ignore_failure(write_file_atomic(join_path(local_dir, "cache_rev"), CACHE_REVISION),
                 "the cache revision was not saved");
}

}  // namespace mirval
