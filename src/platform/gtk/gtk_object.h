#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <glib-object.h>

namespace mirval::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept {
    if (object) g_object_unref(object);
  }
};

// Owns one reference to a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new object's reference (sinking a floating one, as GtkWidget and JSCValue may be).
template <typename T>
GObjectPtr<T> adopt(T* object) {
  if (object && g_object_is_floating(object)) g_object_ref_sink(object);
  return GObjectPtr<T>(object);
}

// Adds a reference of our own.
template <typename T>
GObjectPtr<T> retain(T* object) {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

// A lambda without captures as a GLib callback; G_CALLBACK, a macro, cannot take one whose body
// holds a comma.
template <typename F>
GCallback callback(F function) {
  return reinterpret_cast<GCallback>(+function);
}

struct GFreeDeleter {
  void operator()(gpointer p) const noexcept { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const noexcept {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// The signal handlers one owner connected. Each is disconnected when the owner goes, while the
// instance is still alive (a weak pointer tells), so no handler can run on a destroyed owner.
class SignalScope {
 public:
  SignalScope() = default;
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;
  ~SignalScope() { disconnect_all(); }

  // `handler` is a plain C callback; `data` is freed by `destroy` when the handler goes (pass
  // nullptr for data the owner keeps).
  void connect(gpointer instance, const char* signal, GCallback handler, gpointer data,
               GClosureNotify destroy = nullptr, GConnectFlags flags = GConnectFlags(0)) {
    // Entries of instances that have gone since are dropped here.
    std::erase_if(m_entries, [](const std::unique_ptr<Entry>& e) { return !e->instance; });
    gulong id = g_signal_connect_data(instance, signal, handler, data, destroy, flags);
    auto entry = std::make_unique<Entry>();
    entry->instance = instance;
    entry->id = id;
    g_object_add_weak_pointer(G_OBJECT(instance), &entry->instance);
    m_entries.push_back(std::move(entry));
  }

  void disconnect_all() noexcept {
    for (auto& e : m_entries) {
      if (e->instance) {
        g_object_remove_weak_pointer(G_OBJECT(e->instance), &e->instance);
        if (g_signal_handler_is_connected(e->instance, e->id))
          g_signal_handler_disconnect(e->instance, e->id);
      }
    }
    m_entries.clear();
  }

 private:
  struct Entry {
    gpointer instance = nullptr;
    gulong id = 0;
  };
  // Stable addresses: GObject writes the weak pointers in place.
  std::vector<std::unique_ptr<Entry>> m_entries;
};

}  // namespace mirval::platform::gtk
