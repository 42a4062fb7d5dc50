/*
 * Routes WebKit downloads to the program's download handler. The web context's download-started
 * signal hooks decide-destination on each new download. decide builds a DownloadRequest from the
 * window, the URL and a proposed path, wraps the download in a shared PendingDownload, and hands
 * the handler an answer callback. The callback may be called from any thread: it posts the answer
 * to the UI loop, where the destination is set or the download is cancelled. If no answer ever
 * comes, releasing the last copy cancels the download on the UI thread.
 */
#include <memory>

#include "common/file_io.h"
#include "platform/gtk/gtk_app_window.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_object.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/gtk/gtk_windows.h"

namespace mirval::platform::gtk {
namespace {

// One download waiting for the program's answer. UI thread only; a download never answered is
// cancelled when the last holder lets go.
class PendingDownload {
 public:
  explicit PendingDownload(WebKitDownload* download) : m_download(retain(download)) {}
  PendingDownload(const PendingDownload&) = delete;
  PendingDownload& operator=(const PendingDownload&) = delete;
  ~PendingDownload() {
    if (!m_answered) webkit_download_cancel(m_download.get());
  }
  // Only the first answer counts; later calls and the destructor then do nothing. No path, or an
  // empty one, cancels the download. Otherwise overwriting is allowed, since the chosen path may
  // name a file that already exists.
  void answer(const std::optional<std::string>& path) {
    if (m_answered) return;
    m_answered = true;
    if (!path || path->empty()) {
      webkit_download_cancel(m_download.get());
      return;
    }
    webkit_download_set_allow_overwrite(m_download.get(), TRUE);
    compat::download_set_destination(m_download.get(), *path);
  }

 private:
  GObjectPtr<WebKitDownload> m_download;
  bool m_answered = false;
};

class GtkDownloads final : public Downloads {
 public:
  GtkDownloads(GtkWindows& windows, GtkWebContext& context) : m_windows(windows) {
    m_signals.connect(
        context.get(), "download-started",
        callback([](WebKitWebContext*, WebKitDownload* download, gpointer self) noexcept {
          static_cast<GtkDownloads*>(self)->started(download);
        }),
        this);
  }
  ~GtkDownloads() override { m_signals.disconnect_all(); }

  void on_download(std::function<void(const DownloadRequest& request, DownloadDestination answer)>
                       handler) override {
    // The handler is stored on the UI thread, where decide also runs and reads it.
    m_windows.loop().call([&] { m_handler = std::move(handler); });
  }

 private:
  void started(WebKitDownload* download) {
    // The handler goes with the download: destroy-notify frees nothing, the download's own
    // lifetime bounds the closure's data (this object outlives every download it watches).
    m_signals.connect(
        download, "decide-destination",
        callback([](WebKitDownload* d, gchar* suggested, gpointer self) noexcept -> gboolean {
          return static_cast<GtkDownloads*>(self)->decide(d, suggested);
        }),
        this);
  }

  bool decide(WebKitDownload* download, const char* suggested) {
    GtkAppWindow* window = m_windows.find(webkit_download_get_web_view(download));
    // Without a known window, a downloads handler on that window, or a program handler, FALSE
    // leaves the download unclaimed.
    if (!window || !window->handlers().downloads || !m_handler) return FALSE;
    DownloadRequest request;
    request.window_label = window->label();
    if (WebKitURIRequest* r = webkit_download_get_request(download))
      request.url = webkit_uri_request_get_uri(r) ? webkit_uri_request_get_uri(r) : "";
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // Example: the suggestion "report.pdf" with download folder /home/u/Downloads gives
    // /home/u/Downloads/report.pdf. With no download folder the home folder is used, and with no
    // suggestion the name is "download".
    request.proposed_path =
        join_path(dir ? dir : g_get_home_dir(), suggested && *suggested ? suggested : "download");

    GtkEventLoop& loop = m_windows.loop();
    // The deleter makes destruction, which may cancel the download, happen on the UI thread even
    // when the handler drops its last copy on another thread.
    std::shared_ptr<PendingDownload> pending(new PendingDownload(download),
                                             [&loop](PendingDownload* p) {
                                               if (loop.is_ui_thread())
                                                 delete p;
                                               else
                                                 loop.post([p] { delete p; });
                                             });
    // The answer callback keeps the download pending while it holds a copy. It captures the loop
    // by reference, so the loop must outlive every callback.
    m_handler(request, [pending, &loop](std::optional<std::string> path) {
      loop.post([pending, path = std::move(path)] { pending->answer(path); });
    });
    // The download waits until the answer sets its destination or cancels it.
    return TRUE;
  }

  GtkWindows& m_windows;
  std::function<void(const DownloadRequest&, DownloadDestination)> m_handler;
  SignalScope m_signals;
};

}  // namespace

std::unique_ptr<Downloads> make_gtk_downloads(GtkWindows& windows, GtkWebContext& context) {
  return std::make_unique<GtkDownloads>(windows, context);
}

}  // namespace mirval::platform::gtk
