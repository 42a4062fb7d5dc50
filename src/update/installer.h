#pragma once

#include <string>
#include <string_view>

namespace mirval {
class App;
}

namespace mirval::update {

// The offered installer is a Debian package.
inline constexpr std::string_view INSTALLER_EXTENSION = ".deb";
inline constexpr std::string_view DEFAULT_INSTALLER_NAME = "MIRVAL-update.deb";
// The publisher's detached signature is published beside the installer, at its URL and this.
inline constexpr std::string_view SIGNATURE_SUFFIX = ".minisig";

// The installer's file name: the URL's text after its last "/" when that ends with
// INSTALLER_EXTENSION and is a plain file name (no "\" and no ":"), else DEFAULT_INSTALLER_NAME.
std::string installer_file_name(std::string_view url);

// Opens `url` in the default browser when it is an absolute http or https URL (no other kind is
// handed on); every failure is ignored. Any thread.
void open_update_url(App& app, std::string_view url);

// Downloads the installer at `url` into the update folder and its signature from beside it,
// checks that the publisher's key signed it, and hands it to the package manager to install.
// Any failure (download, write, no or a bad signature, the package manager) opens `store_url`
// (or, when that is empty, `url`) in the browser instead. Either way the update window closes
// after. Blocks; run on the pool.
void download_and_install_update(App& app, const std::string& url, const std::string& store_url);

}  // namespace mirval::update
