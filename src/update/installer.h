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
// The publisher's detached signature is published beside the installer: its path and this.
inline constexpr std::string_view SIGNATURE_SUFFIX = ".minisig";
// No package of the program comes near this; a download that passes it is refused.
inline constexpr std::size_t MAX_PACKAGE_BYTES = std::size_t{1} << 30;

// The update the service offers with its package.
struct OfferedPackage {
  std::string url;
  // The store or download page; the package's own address stands in when it is empty.
  std::string store_url;
  // The version the service announced, which the package must be.
  std::string version;

  const std::string& download_page() const { return store_url.empty() ? url : store_url; }
};

// The installer's file name: the URL's text after its last "/" when that ends with
// INSTALLER_EXTENSION and is a plain file name (no "\" and no ":"), else DEFAULT_INSTALLER_NAME.
std::string installer_file_name(std::string_view url);

// The signature's address: `url` with SIGNATURE_SUFFIX added to its path, before any query.
// Empty when `url` is not an absolute URL.
std::string signature_url(std::string_view url);

// The file name the package's signature must name: the last segment of the URL's path,
// percent-decoded.
std::string signed_file_name(std::string_view url);

// Opens `url` in the default browser when it is an absolute http or https URL (no other kind is
// handed on); every failure is ignored. Any thread.
void open_update_url(App& app, std::string_view url);

// Streams the package at the offer's address into the update folder and its signature from
// beside it, checks that the publisher's key signed it under its own name and that it is the
// program's package for this machine in the offered version, newer than the running one, and
// hands it to the package manager. A package refused, or a download that failed, is removed
// and logged, the download page opens and the person is told why; a failed install is told
// with the download page offered; a finished one offers a restart. The update window closes
// after. Blocks; run on the pool.
void download_and_install_update(App& app, const OfferedPackage& offer);

}  // namespace mirval::update
