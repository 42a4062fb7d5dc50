#pragma once

#include <string>
#include <string_view>

#include "remote/http_client.h"

namespace mirval {
class App;
}

namespace mirval::update {

// The signer a downloaded installer must carry before it may run.
inline constexpr std::string_view INSTALLER_PUBLISHER = "MIRVAL";
inline constexpr std::string_view DEFAULT_INSTALLER_NAME = "MIRVAL-update.exe";

// The installer's file name: the URL's text after its last "/" when that ends with ".exe" and is
// a plain file name (no "\" and no ":"), else DEFAULT_INSTALLER_NAME.
std::string installer_file_name(std::string_view url);

// The installer download's own client: "MirvalDesktop/<version>", 600 s, no token and none of
// the service client's headers; it trusts the service addresses' extra CAs. Any thread.
remote::HttpClientConfig installer_client_config(App& app);

// Opens `url` in the default browser when it is an absolute http or https URL (no other kind is
// handed on); every failure is ignored. Any thread.
void open_update_url(App& app, std::string_view url);

// Downloads the installer at `url` into the update folder, checks its signature, and starts it
// with "/S" and "/R", ending the program with code 0 once it runs. A failed download, write or
// signature check opens `store_url` (or, when that is empty, `url`) in the browser instead; a
// start that fails leaves the program running. Blocks; run on the pool.
void download_and_run_installer(App& app, const std::string& url, const std::string& store_url);

}  // namespace mirval::update
