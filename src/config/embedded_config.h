#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace mirval::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
};

// "1.2.53" → {1, 2, 53}; pre-release and build suffixes are not used by the program.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// The build number the About box shows and the update check sends: (minor − 1) × 100 + patch
// for 1.x with x ≥ 1, else the patch.
std::uint64_t build_number(const SemanticVersion& version);

// The platform the update check names, "<os>-<arch>" of this build ("linux-x64").
std::string_view update_platform();

struct AppIdentity {
  std::string product_name;
  std::string version;
  SemanticVersion semantic_version;
  std::string identifier;
  std::string description;
  std::string authors;
  std::string package_name;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Everything the shell knows about the program before the first window opens. Built once on a
// start-up thread and never changed.
struct EmbeddedConfig {
  AppIdentity identity;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  // Configuration of the shell's services: only the deep-link schemes.
  json services;
  // Settings that switch shell features off; kept as data so tests can state them.
  std::optional<std::string> content_security_policy;
  bool freeze_prototype = false;
  bool global_script_api = false;
  bool local_file_protocol = false;

  // The link schemes the deep-link service registers.
  std::vector<std::string> deep_link_schemes() const;
};

// The compiled-in identity of this build.
AppIdentity app_identity();

// Performs no input or output.
Result<EmbeddedConfig> build_context();
Result<EmbeddedConfig> make_context();

// The embedded window icon, decoded on each call: nothing keeps its pixels (a MiB at 512 px)
// while the program runs.
Result<RgbaImage> default_window_icon();

// Decodes PNG bytes into RGBA rows.
Result<RgbaImage> decode_png(const unsigned char* data, std::size_t size);

}  // namespace mirval::config
