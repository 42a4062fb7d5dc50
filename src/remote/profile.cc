#include "remote/profile.h"

#include "common/file_io.h"
#include "common/text.h"
#include "common/url.h"
#include "core/app.h"
#include "core/app_paths.h"
#include "core/service_addresses.h"
#include "remote/api_client.h"
#include "remote/downloads.h"
#include "remote/remote_state.h"

namespace mirval::remote {
namespace {

constexpr const char* AVATAR_FILE = "ai_avatar.png";

}  // namespace

AssistantProfile read_assistant_profile(const json& reply) {
  AssistantProfile profile;
  profile.name = "MIRVAL";
  if (!reply.is_object()) return profile;
  if (auto it = reply.find("ai_name"); it != reply.end() && it->is_string()) {
    // The parser only yields valid UTF-8 strings.
    std::string_view trimmed = trim_white_space(it->get_ref<const std::string&>());
    if (!trimmed.empty()) profile.name = std::string(trimmed);
  }
  if (auto it = reply.find("ai_avatar_v"); it != reply.end())
    profile.avatar_version = dump_json(*it);
  if (auto it = reply.find("ai_avatar_url"); it != reply.end() && it->is_string())
    profile.avatar_url = it->get<std::string>();
  return profile;
}

std::string avatar_address(std::string_view web_origin, std::string_view url) {
  if (starts_with(url, "http")) return std::string(url);
  if (starts_with(url, "/")) return std::string(web_origin) + std::string(url);
  return std::string(web_origin) + "/" + std::string(url);
}

void refresh_profile(App& app) {
  auto reply = api_get_json(app, PROFILE_PATH);
  if (!reply) return;
  auto state = app.state<RemoteState>();
  AssistantProfile profile = read_assistant_profile(*reply);
  state->ai_name.set(profile.name);

  if (profile.avatar_url.empty()) return;
  if (profile.avatar_version == state->ai_avatar_v.get()) return;
  // An address that does not parse cannot be fetched.
  auto url = parse_url(avatar_address(service_config(app).web_origin, profile.avatar_url));
  if (!url) return;
  const std::string folder = app_data_dir(app);
  switch (download_to_file(app, *url, folder, AVATAR_FILE, MAX_AVATAR_BYTES)) {
    case FileDownload::Saved:
      state->ai_avatar.set(join_path(folder, AVATAR_FILE));
      break;
    case FileDownload::TooLarge:
      // The same image would be too large again: it waits for a new version, and the image
      // kept so far stays the assistant's face.
      break;
    case FileDownload::Failed:
      return;
  }
  state->ai_avatar_v.set(profile.avatar_version);
}

}  // namespace mirval::remote
