#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "platform/gtk/gtk_factories.h"
#include "platform/gtk/gtk_object.h"

namespace mirval::platform::gtk {
namespace {

// GIO's default resolver reads GNOME's or KDE's settings, PAC files through libproxy and the
// proxy variables. A PAC file is fetched and run on a first lookup; past this the desktop's
// settings count as unreadable for that request.
constexpr auto LOOKUP_TIME = std::chrono::seconds(10);

using Answer = Result<std::vector<std::string>>;

struct Lookup {
  std::string url;
  std::promise<Answer> answer;
  GObjectPtr<GCancellable> cancellable;
};

// The resolver's lookups run on a thread of their own with its own main context, where their
// answers arrive: the resolver's settings watch stays on that context, and no caller's thread
// needs a main loop. Made once and never taken apart, as the default resolver is the process's.
class LookupThread {
 public:
  LookupThread() : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
    std::thread([this] {
      g_main_context_push_thread_default(m_context);
      g_main_loop_run(m_loop);
    }).detach();
  }

  static LookupThread& get() {
    static LookupThread* thread = new LookupThread;
    return *thread;
  }

  void start(std::unique_ptr<Lookup> lookup) {
    g_main_context_invoke_full(
        m_context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* lookup = static_cast<Lookup*>(data);
          g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), lookup->url.c_str(),
                                        lookup->cancellable.get(), &LookupThread::finish, lookup);
          return G_SOURCE_REMOVE;
        },
        lookup.release(), nullptr);
  }

 private:
  static void finish(GObject* resolver, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    GError* error = nullptr;
    gchar** proxies =
        g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, &error);
    if (!proxies) {
      lookup->answer.set_value(Error(error ? error->message : "no answer"));
      g_clear_error(&error);
      return;
    }
    std::vector<std::string> list;
    for (gchar** proxy = proxies; *proxy; ++proxy) list.emplace_back(*proxy);
    g_strfreev(proxies);
    lookup->answer.set_value(std::move(list));
  }

  GMainContext* m_context;
  GMainLoop* m_loop;
};

class GtkProxyResolver final : public ProxyResolver {
 public:
  Answer proxies_for(const std::string& url) override {
    auto lookup = std::make_unique<Lookup>();
    lookup->url = url;
    lookup->cancellable = GObjectPtr<GCancellable>(g_cancellable_new());
    auto cancellable = retain(lookup->cancellable.get());
    auto answer = lookup->answer.get_future();
    LookupThread::get().start(std::move(lookup));
    if (answer.wait_for(LOOKUP_TIME) != std::future_status::ready) {
      g_cancellable_cancel(cancellable.get());
      return Error("the desktop's proxy settings gave no answer in time");
    }
    return answer.get();
  }
};

}  // namespace

std::unique_ptr<ProxyResolver> make_gtk_proxy_resolver() {
  return std::make_unique<GtkProxyResolver>();
}

}  // namespace mirval::platform::gtk
