#include "update/installer.h"

#include <chrono>

#include "common/failure.h"
#include "common/file_io.h"
#include "common/text.h"
#include "common/url.h"
#include "config/embedded_config.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "platform/minisign.h"
#include "platform/platform.h"
#include "update/update_client.h"
#include "update/update_files.h"
#include "update/update_window.h"

namespace mirval::update {
namespace {

constexpr std::chrono::seconds INSTALLER_TIMEOUT{600};

// The package lands private to the user; the package manager reads it as root.
constexpr mode_t DOWNLOADED_MODE = 0600;

// The file as saved, or none when the download or the write failed.
std::optional<std::string> download_installer(App& app, const std::string& url) {
  auto client = remote::HttpClient::create(update_client_config(app, INSTALLER_TIMEOUT));
  if (!client) return std::nullopt;
  remote::HttpRequest request;
  request.url = url;
  request.kind = remote::ReplyKind::Download;
  auto response = (*client)->send(request);
  if (!response || response->status < 200 || response->status > 299 || response->body_error)
    return std::nullopt;
  const auto dir = update_dir(app);
  if (!dir) return std::nullopt;
  ignore_failure(create_private_dirs(*dir), "the update folder was not made");
  const std::string path = join_path(*dir, installer_file_name(url));
  // A rename over the old file replaces it whole, whatever was there before.
  if (!write_file_atomic(path, response->body, DOWNLOADED_MODE)) return std::nullopt;
  return path;
}

// The signature file's text, or none when there is none within its size bound.
std::optional<std::string> download_signature(App& app, const std::string& url) {
  auto client = remote::HttpClient::create(update_client_config(app, INSTALLER_TIMEOUT));
  if (!client) return std::nullopt;
  remote::HttpRequest request;
  request.url = url + std::string(SIGNATURE_SUFFIX);
  request.body_limit = platform::MAX_MINISIGN_SIGNATURE_BYTES;
  auto response = (*client)->send(request);
  if (!response || response->status < 200 || response->status > 299 || response->body_error)
    return std::nullopt;
  return std::move(response->body);
}

// The package at `path` when it exists and the publisher signed it; else it is removed.
bool verified(App& app, const std::string& path, const std::string& url) {
  auto signature = download_signature(app, url);
  if (signature &&
      app.platform().installer_verifier->verify(path, *signature, service_config(app).update_key))
    return true;
  ignore_failure(remove_file(path), "the unverified update package was not removed");
  return false;
}

}  // namespace

std::string installer_file_name(std::string_view url) {
  const auto slash = url.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  if (ends_with(name, INSTALLER_EXTENSION) && name.find('\\') == std::string_view::npos &&
      name.find(':') == std::string_view::npos)
    return std::string(name);
  return std::string(DEFAULT_INSTALLER_NAME);
}

void open_update_url(App& app, std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || (parsed->scheme() != "https" && parsed->scheme() != "http")) return;
  ignore_failure(app.platform().opener->open_url(parsed->href()), "the update page was not opened");
}

void download_and_install_update(App& app, const std::string& url, const std::string& store_url) {
  auto& platform = app.platform();
  // The window goes once the update is handed on, so nobody is left before a dead button.
  const auto close_window = [&app] {
    app.platform().event_loop->post([&app] { close_update_window(app); });
  };
  const auto fall_back = [&] {
    open_update_url(app, store_url.empty() ? url : store_url);
    close_window();
  };
  // Where no installer can ever pass the check, downloading one would only end in the browser.
  if (!platform.installer_verifier->can_pass()) return fall_back();
  auto path = download_installer(app, url);
  if (!path || !verified(app, *path, url)) return fall_back();
  auto installed = platform.store->install_package_file(*path);
  ignore_failure(remove_file(*path), "the update package was not removed");
  if (!installed) {
    append_update_log(app, "package install failed: " + installed.error().message);
    return fall_back();
  }
  append_update_log(app, "package install finished");
  close_window();
}

}  // namespace mirval::update
