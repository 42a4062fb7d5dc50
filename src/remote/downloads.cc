/*
 * Fetches files through the HttpClient held in RemoteState. download_bytes keeps the body in
 * memory. download_to_file opens the folder once as a descriptor and does every file step relative
 * to it: creating the temporary file, streaming the body into it through body_sink, fsync and
 * close, the rename, and the unlink on any failure.
 */
#include "remote/downloads.h"

#include <fcntl.h>
#include <unistd.h>
#include <memory>

#include "common/fault_injection.h"
#include "common/file_io.h"
#include "common/safe_fs.h"
#include "common/unique_fd.h"
#include "common/url.h"
#include "core/app.h"
#include "remote/http_client.h"
#include "remote/remote_state.h"

namespace mirval::remote {

std::optional<std::string> download_bytes(App& app, const Url& url) {
  // A copy of the shared_ptr keeps the client alive through the send, even if the state's pointer
  // is replaced meanwhile.
  std::shared_ptr<HttpClient> client = app.state<RemoteState>()->http_client;
  if (!client) return std::nullopt;
  auto response =
      client->send({HttpMethod::Get, url.href(), {}, std::nullopt, ReplyKind::Download});
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  if (response->body_error) return std::nullopt;
  return std::move(response->body);
}

FileDownload download_to_file(App& app, const Url& url, const std::string& folder,
                              const std::string& name, std::size_t max_bytes) {
  std::shared_ptr<HttpClient> client = app.state<RemoteState>()->http_client;
  if (!client) return FileDownload::Failed;
  // Every later call is relative to this descriptor, so the temporary file and the final name stay
  // in one directory and the rename does not cross filesystems.
  UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return FileDownload::Failed;
  auto temp = create_temp_at(dir.get(), PRIVATE_FILE_MODE);
  if (!temp) return FileDownload::Failed;
  auto discard = [&](FileDownload outcome) {
    (void)::unlinkat(dir.get(), temp->name.c_str(), 0);
    return outcome;
  };
  HttpRequest request{HttpMethod::Get, url.href(), {}, std::nullopt, ReplyKind::Download};
  request.body_limit = max_bytes;
  // A failed write returns false, which makes the client end the transfer with an error that maps
  // to Failed here.
  request.body_sink = [&](std::string_view piece) {
    return write_all(temp->fd.get(), piece).has_value();
  };
  auto response = client->send(request);
  if (!response) {
    return discard(response.error().message == REPLY_TOO_LARGE ? FileDownload::TooLarge
                                                               : FileDownload::Failed);
  }
  if (response->status < 200 || response->status > 299 || response->body_error)
    return discard(FileDownload::Failed);
  // Synced before the rename so the renamed file's data is on disk; release hands the descriptor
  // to close so it is not closed again.
  if (checked_fsync(temp->fd.get()) != 0 || ::close(temp->fd.release()) != 0)
    return discard(FileDownload::Failed);
  // Renamed into place whole, so a reader never sees half a file.
  if (::renameat(dir.get(), temp->name.c_str(), dir.get(), name.c_str()) != 0)
    return discard(FileDownload::Failed);
  return FileDownload::Saved;
}

}  // namespace mirval::remote
