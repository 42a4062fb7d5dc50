/*
 * Downloads the offered Debian package and its minisign signature, checks both, and hands the
 * package to the package manager, reporting every outcome. download_and_install_update drives the
 * flow. It refuses at once when the verifier can never pass. It then streams the package through
 * download_installer into a temporary file that is renamed into the update folder. Next, refusal
 * fetches the signature from beside the package, verifies it against the configured update key,
 * matches the signed file name, and checks the package name, architecture and version. Each path
 * ends by posting the update window's close to the event loop.
 */
#include "update/installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "common/failure.h"
#include "common/fault_injection.h"
#include "common/file_io.h"
#include "common/number.h"
#include "common/os_error.h"
#include "common/percent_encoding.h"
#include "common/safe_fs.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "common/url.h"
#include "config/embedded_config.h"
#include "core/app.h"
#include "core/service_addresses.h"
#include "platform/minisign.h"
#include "platform/platform.h"
#include "update/deb_package.h"
#include "update/deb_version.h"
#include "update/update_client.h"
#include "update/update_files.h"
#include "update/update_outcome.h"
#include "update/update_window.h"

namespace mirval::update {
namespace {

// Bounds the package download and the signature fetch, each of which builds its own client with
// this timeout.
constexpr std::chrono::seconds INSTALLER_TIMEOUT{600};

// Streams the package into a private temporary file of the update folder, renamed to its name
// once whole; the saved path, or the reason it is not there.
Result<std::string> download_installer(App& app, const std::string& url) {
  auto client = remote::HttpClient::create(update_client_config(app, INSTALLER_TIMEOUT));
  if (!client) return Error("no client: " + client.error().message);
  const auto dir = update_dir(app);
  if (!dir) return Error("the update folder cannot be used");
  // The result is ignored here because a folder that truly cannot be used makes the open below
  // fail, and that failure is reported.
  ignore_failure(create_private_dirs(*dir), "the update folder was not made");
  // The directory descriptor anchors the temporary file, its unlink and the rename to one
  // directory, so all three resolve against the same folder.
  UniqueFd dir_fd(::open(dir->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid()) return Error("the update folder cannot be used: " + os_error_text(errno));
  auto temp = create_temp_at(dir_fd.get(), PRIVATE_FILE_MODE);
  if (!temp) return Error("the package cannot be saved: " + temp.error().message);
  // Every failure after the temporary file exists goes through here, so a partial or rejected
  // download is unlinked rather than left beside the good name.
  const auto discard = [&](std::string why) -> Result<std::string> {
    (void)::unlinkat(dir_fd.get(), temp->name.c_str(), 0);
    return Error(std::move(why));
  };
  remote::HttpRequest request;
  request.url = url;
  request.kind = remote::ReplyKind::Download;
  request.body_limit = MAX_PACKAGE_BYTES;
  // Each received piece goes straight to disk. The sink returns whether the write succeeded, so
  // the client can tell that a write failed.
  request.body_sink = [&](std::string_view piece) {
    return write_all(temp->fd.get(), piece).has_value();
  };
  auto response = (*client)->send(request);
  if (!response) return discard("the download failed: " + response.error().message);
  // Any status outside 200–299, such as 404 or a redirect status, is refused so that an error page
  // is never saved as the package.
  if (response->status < 200 || response->status > 299)
    return discard("the download failed: status " + format_integer(response->status));
  if (response->body_error) return discard("the download failed: " + response->body_error->message);
  // Flushing and closing come before the rename, so the final name only ever appears on complete
  // data. release() hands the descriptor to close so that it is not closed a second time.
  if (checked_fsync(temp->fd.get()) != 0 || ::close(temp->fd.release()) != 0)
    return discard("the package cannot be saved: " + os_error_text(errno));
  // installer_file_name keeps only the text after the last "/", so the rename target stays inside
  // the update folder.
  const std::string name = installer_file_name(url);
  // A rename over the old file replaces it whole, whatever was there before.
  if (::renameat(dir_fd.get(), temp->name.c_str(), dir_fd.get(), name.c_str()) != 0)
    return discard("the package cannot be saved: " + os_error_text(errno));
  return join_path(*dir, name);
}

// The signature file's text, or none when there is none within its size bound.
std::optional<std::string> download_signature(App& app, const std::string& url) {
  // An unparsable or opaque-path URL gives an empty address, hence no signature, which refusal
  // turns into a refusal.
  const std::string address = signature_url(url);
  if (address.empty()) return std::nullopt;
  auto client = remote::HttpClient::create(update_client_config(app, INSTALLER_TIMEOUT));
  if (!client) return std::nullopt;
  remote::HttpRequest request;
  request.url = address;
  // The signature is held in memory, so it is capped by the verifier's signature bound instead of
  // MAX_PACKAGE_BYTES.
  request.body_limit = platform::MAX_MINISIGN_SIGNATURE_BYTES;
  auto response = (*client)->send(request);
  if (!response || response->status < 200 || response->status > 299 || response->body_error)
    return std::nullopt;
  return std::move(response->body);
}

// minisign writes "file:<name>" as a tab-separated item of the trusted comment it makes.
bool comment_names_file(std::string_view comment, std::string_view name) {
  // An empty name would match a bare "file:" item, so it matches nothing instead.
  if (name.empty()) return false;
  while (true) {
    // For "timestamp:1\tfile:a.deb", the first item "timestamp:1" fails and the text through the
    // tab is dropped. The remaining "file:a.deb" has no tab, so substr(0, npos) takes all of it
    // and it matches.
    const std::size_t tab = comment.find('\t');
    if (comment.substr(0, tab) == "file:" + std::string(name)) return true;
    if (tab == std::string_view::npos) return false;
    comment.remove_prefix(tab + 1);
  }
}

// Why the package at `path` may not be installed for `offer`; none when it may.
std::optional<std::string> refusal(App& app, const std::string& path, const OfferedPackage& offer) {
  // The signature is checked before the package is parsed, so read_deb_fields only reads a file
  // that the update key signed.
  auto signature = download_signature(app, offer.url);
  if (!signature) return "no signature was found beside the package";
  auto comment =
      app.platform().installer_verifier->verify(path, *signature, service_config(app).update_key);
  if (!comment) return "the signature does not hold: " + comment.error().message;
  // This ties the signature to the offered name, so a file correctly signed under another name but
  // served at this URL is refused.
  if (!comment_names_file(*comment, signed_file_name(offer.url)))
    return "the signature was made for another file";
  auto fields = read_deb_fields(path);
  if (!fields) return "the package cannot be read: " + fields.error().message;
  const auto& identity = app.config().identity;
  if (fields->package != identity.package_name)
    return "the package is " + fields->package + ", not " + identity.package_name;
  auto arch = machine_architecture();
  if (!arch) return arch.error().message;
  if (fields->architecture != *arch)
    return "the package is built for " + fields->architecture + ", not " + *arch;
  // Both version checks are needed. The first refuses a downgrade or reinstall even when the
  // service offers one, and the second refuses a package that differs from the version the person
  // was shown.
  if (compare_deb_versions(fields->version, identity.version) <= 0)
    return "the package's version " + fields->version + " is not newer than " + identity.version;
  if (compare_deb_versions(fields->version, offer.version) != 0)
    return "the package's version " + fields->version + " is not the offered " + offer.version;
  return std::nullopt;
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

std::string signature_url(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || parsed->has_opaque_path()) return {};
  return parsed->origin() + parsed->pathname() + std::string(SIGNATURE_SUFFIX) + parsed->search();
}

std::string signed_file_name(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || parsed->path_segments().empty()) return {};
  // The segment is decoded so that "my%20app.deb" compares as "my app.deb", the plain name the
  // trusted comment carries.
  return percent_decode(parsed->path_segments().back());
}

void open_update_url(App& app, std::string_view url) {
  auto parsed = parse_url(url);
  // Only web schemes are handed to the opener, so a file or custom-scheme address from the service
  // is never opened.
  if (!parsed || (parsed->scheme() != "https" && parsed->scheme() != "http")) return;
  ignore_failure(app.platform().opener->open_url(parsed->href()), "the update page was not opened");
}

void download_and_install_update(App& app, const OfferedPackage& offer) {
  auto& platform = app.platform();
  // The window goes once the update is handed on, so nobody is left before a dead button.
  const auto close_window = [&app] {
    // download_and_install_update runs on the pool, so the close is posted to the UI thread. app
    // is captured by reference and must outlive the posted task.
    app.platform().event_loop->post([&app] { close_update_window(app); });
  };
  const auto refuse = [&](const std::string& why) {
    append_update_log(app, "package refused: " + why);
    open_update_url(app, offer.download_page());
    report_update_failure(app, why, offer.download_page(), DownloadPage::Opened);
    close_window();
  };
  // Where no installer can ever pass the check, downloading one would only end in the browser.
  if (!platform.installer_verifier->can_pass())
    return refuse("this system cannot check the package's signature");
  auto path = download_installer(app, offer.url);
  if (!path) return refuse(path.error().message);
  if (auto why = refusal(app, *path, offer)) {
    // The refused package is removed before reporting so that it does not remain to be opened by
    // hand; a failed removal is ignored.
    ignore_failure(remove_file(*path), "the refused update package was not removed");
    return refuse(*why);
  }
  auto installed = platform.store->install_package_file(*path);
  // The package is removed whether or not the install succeeded; install_package_file has returned
  // by this point.
  ignore_failure(remove_file(*path), "the update package was not removed");
  if (!installed) {
    append_update_log(app, "package install failed: " + installed.error().message);
    report_update_failure(app, installed.error().message, offer.download_page(),
                          DownloadPage::Offered);
    return close_window();
  }
  append_update_log(app, "package install finished");
  report_update_installed(app, offer.version);
  close_window();
}

}  // namespace mirval::update
