/*
 * Serves a tray item on the session bus under the StatusNotifierItem interface at ITEM_PATH, with
 * its menu at MENU_PATH. create gets the bus without waiting, builds the item (whose constructor
 * exports the object and the menu), then asks for a per-process bus name; only after that succeeds
 * does the caller get the item and may call register_with_watcher. Host property reads and method
 * calls arrive through on_get_property and on_call with the item as user data. The icon is kept as
 * pictures, and its a(iiay) form is built on first read and dropped by each set_icon or set_badge.
 */
#include "platform/gtk/gtk_status_notifier.h"

#include <unistd.h>

#include <atomic>
#include <utility>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/gtk_object.h"
#include "platform/gtk/gtk_pixbuf.h"

namespace mirval::platform::gtk {
namespace {

// Both the object is registered here and every signal of emit is sent from here, so hosts find the
// two together.
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
// Used as both the bus name and the interface name of the registration call.
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";

constexpr const char* ITEM_XML =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg type='i' direction='in'/><arg type='i' direction='in'/>"
    "</method>"
    "<method name='Activate'><arg type='i' direction='in'/><arg type='i' direction='in'/>"
    "</method>"
    "<method name='SecondaryActivate'><arg type='i' direction='in'/>"
    "<arg type='i' direction='in'/></method>"
    "<method name='Scroll'><arg type='i' direction='in'/><arg type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
    "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg type='s'/></signal>"
    "</interface></node>";

// RequestName's flag and answer in the D-Bus specification.
constexpr guint32 NAME_FLAG_DO_NOT_QUEUE = 4;
constexpr guint32 NAME_REPLY_PRIMARY_OWNER = 1;

// The sizes hosts ask for most; each picks the nearest and scales it.
constexpr int PIXMAP_SIZES[] = {16, 22, 24, 32, 48, 64, 128};

// An array with no elements, for pictures that are missing or cannot be drawn.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// a(iiay): width, height and ARGB32 pixels in network byte order, with the badge drawn into
// each size.
GVariant* pixmaps(GdkPixbuf* picture, GdkPixbuf* badge) {
  if (!picture) return empty_pixmaps();
  // Forces four channels, so each pixel below is exactly four bytes even when the PNG had no
  // alpha.
  auto rgba = adopt(gdk_pixbuf_add_alpha(picture, FALSE, 0, 0, 0));
  if (!rgba) return empty_pixmaps();
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  for (int size : PIXMAP_SIZES) {
    auto scaled = adopt(gdk_pixbuf_scale_simple(rgba.get(), size, size, GDK_INTERP_BILINEAR));
    // A size that fails to scale is left out; if every size fails the list is empty.
    if (!scaled) continue;
    // Drawn at each size from the badge's own pixels, so its digit stays as sharp as it can.
    if (badge) scaled = with_badge(scaled.get(), badge);
    const int stride = gdk_pixbuf_get_rowstride(scaled.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(scaled.get());
    std::string argb;
    argb.reserve(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
      // Rows are reached through the rowstride, which may hold padding beyond size * 4 bytes.
      const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < size; ++x) {
        const guchar* p = row + x * 4;
        // Reorders RGBA to ARGB: a pixel R=0x10 G=0x20 B=0x30 A=0xFF is written as the bytes FF 10
        // 20 30.
        argb += static_cast<char>(p[3]);
        argb += static_cast<char>(p[0]);
        argb += static_cast<char>(p[1]);
        argb += static_cast<char>(p[2]);
      }
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", size, size, bytes);
  }
  // The result is floating; icon_pixmaps sinks it into the cache.
  return g_variant_builder_end(&list);
}

// The picture of PNG bytes, none when they are no picture.
GObjectPtr<GdkPixbuf> picture_of(const std::string& png) {
  // A PNG that does not decode gives no picture, which later yields an empty pixmap list rather
  // than an error.
  auto decoded = pixbuf_from_png(png, KEPT_ICON_SIDE);
  if (!decoded) return nullptr;
  return std::move(*decoded);
}

std::string next_bus_name() {
  // Shared by every item in the process; with the process id it makes each name distinct, e.g. the
  // first item of process 4242 is "org.kde.StatusNotifierItem-4242-1".
  static std::atomic<int> counter{0};
  return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
         std::to_string(++counter);
}

// Carries its own reference to the cancellable, so the reply callback can still test it after the
// item that made the request has been destroyed.
struct Registration {
  GCancellable* cancellable;
  std::function<void(bool)> done;
};

}  // namespace

void StatusNotifierItem::create(std::string id, std::string title, Events events,
                                GCancellable* cancellable,
                                std::function<void(std::unique_ptr<StatusNotifierItem>)> ready) {
  // Heap state handed from the bus callback to the RequestName callback; whichever callback holds
  // it last deletes it, and its destructor drops the cancellable reference taken below.
  struct Creating {
    std::string id;
    std::string title;
    Events events;
    std::function<void(std::unique_ptr<StatusNotifierItem>)> ready;
    GCancellable* cancellable;
    std::unique_ptr<StatusNotifierItem> item;
    ~Creating() { g_object_unref(cancellable); }
  };
  auto* creating = new Creating{std::move(id),
                                std::move(title),
                                std::move(events),
                                std::move(ready),
                                G_CANCELLABLE(g_object_ref(cancellable)),
                                {}};
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<Creating> c(static_cast<Creating*>(data));
        GError* raw = nullptr;
        GDBusConnection* connection = g_bus_get_finish(result, &raw);
        GErrorPtr error(raw);
        // When cancelled, `ready` is never called and the connection reference that would have
        // gone to the item is dropped here.
        if (g_cancellable_is_cancelled(c->cancellable)) {
          if (connection) g_object_unref(connection);
          return;
        }
        // No session bus: the caller learns at once with nullptr.
        if (!connection) return c->ready(nullptr);
        c->item.reset(new StatusNotifierItem(connection, std::move(c->id), std::move(c->title),
                                             std::move(c->events)));
        // On failure the item is destroyed together with c, and its destructor undoes what the
        // constructor managed to export.
        if (!c->item->m_registration || !c->item->m_menu->exported()) return c->ready(nullptr);
        // Copied out before the call because c.release() sits among the same arguments, whose
        // order of evaluation is unspecified, so c may already be empty when they are read.
        GDBusConnection* bus = c->item->m_connection;
        const std::string name = c->item->m_bus_name;
        GCancellable* cancellable = c->cancellable;
        g_dbus_connection_call(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name.c_str(), NAME_FLAG_DO_NOT_QUEUE),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
              std::unique_ptr<Creating> c(static_cast<Creating*>(data));
              GVariant* owned =
                  g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
              // Stays 0 when the call fails, which is not the primary-owner answer, so a failed
              // call counts as refused.
              guint32 reply = 0;
              if (owned) {
                g_variant_get(owned, "(u)", &reply);
                g_variant_unref(owned);
              }
              // Returning here destroys the item with c, releasing its exported objects and name.
              if (g_cancellable_is_cancelled(c->cancellable)) return;
              // Any answer but primary owner (for example the name being held, which DO_NOT_QUEUE
              // refuses instead of waiting) means no item.
              if (reply != NAME_REPLY_PRIMARY_OWNER) return c->ready(nullptr);
              c->ready(std::move(c->item));
            },
            c.release());
      },
      creating);
}

// Takes over the connection reference passed in; the destructor drops it.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, std::string id,
                                       std::string title, Events events)
    : m_connection(connection),
      m_bus_name(next_bus_name()),
      m_id(std::move(id)),
      m_title(std::move(title)),
      m_tooltip(m_title),
      m_events(std::move(events)) {
  // The callback reads m_events when a menu item is clicked, so it follows later changes and needs
  // the item alive as long as the menu.
  m_menu = std::make_unique<DbusMenu>(m_connection, MENU_PATH, [this](const std::string& item) {
    if (m_events.menu_click) m_events.menu_click(item);
  });
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(ITEM_XML, nullptr);
  // Leaves m_registration at 0, which create reports as failure.
  if (!info) return;
  // No set-property handler: every property in ITEM_XML is read-only.
  static const GDBusInterfaceVTable vtable = {
      &StatusNotifierItem::on_call, &StatusNotifierItem::on_get_property, nullptr, {}};
  m_registration = g_dbus_connection_register_object(m_connection, ITEM_PATH, info->interfaces[0],
                                                     &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(info);
}

// The pending registration is cancelled first so its callback never calls `done` on a destroyed
// item.
StatusNotifierItem::~StatusNotifierItem() {
  if (m_pending) {
    g_cancellable_cancel(m_pending);
    g_object_unref(m_pending);
  }
  m_menu.reset();
  // The connection reference is dropped last because the menu, the unregistering and ReleaseName
  // all still use it.
  if (m_registration) g_dbus_connection_unregister_object(m_connection, m_registration);
  // Leaving the name takes the item off every host at once.
  g_dbus_connection_call(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "ReleaseName",
                         g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, nullptr, nullptr);
  if (m_icon) g_variant_unref(m_icon);
  g_object_unref(m_connection);
}

void StatusNotifierItem::register_with_watcher(std::function<void(bool registered)> done) {
  // Cancelling an earlier request means only the latest `done` is ever told a result.
  if (m_pending) {
    g_cancellable_cancel(m_pending);
    g_object_unref(m_pending);
  }
  m_pending = g_cancellable_new();
  // The item keeps one reference in m_pending and the request another, which its callback drops.
  auto* request = new Registration{G_CANCELLABLE(g_object_ref(m_pending)), std::move(done)};
  // The watcher reads the item's properties once it has the name; answering its calls needs this
  // thread free, so the call does not wait here.
  g_dbus_connection_call(
      m_connection, WATCHER_NAME, "/StatusNotifierWatcher", WATCHER_NAME,
      "RegisterStatusNotifierItem", g_variant_new("(s)", m_bus_name.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, m_pending,
      [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<Registration> request(static_cast<Registration*>(data));
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        GErrorPtr error(raw);
        const bool cancelled = g_cancellable_is_cancelled(request->cancellable);
        // Dropped before `done` runs; the result was read into `cancelled` just before.
        g_object_unref(request->cancellable);
        if (reply) g_variant_unref(reply);
        // A cancelled request belongs to an item that is gone or has asked again.
        if (!cancelled) request->done(reply != nullptr);
      },
      request);
}

void StatusNotifierItem::set_icon(const std::string& png) {
  m_picture = picture_of(png);
  update_icon();
}

void StatusNotifierItem::set_badge(const std::optional<std::string>& png) {
  m_badge = png ? picture_of(*png) : nullptr;
  update_icon();
}

// The pixmaps are drawn when a host reads them: with no host (or none yet) nothing scales the
// icon to every size at each new badge, or holds the result.
void StatusNotifierItem::update_icon() {
  // Clearing the cache makes the next IconPixmap read rebuild it from the current picture and
  // badge.
  if (m_icon) g_variant_unref(m_icon);
  m_icon = nullptr;
  emit("NewIcon");
}

// The badge is part of IconPixmap rather than an OverlayIconPixmap: hosts that draw overlays
// draw them at the icon's full size, and some under it.
GVariant* StatusNotifierItem::icon_pixmaps() {
  // Built at most once between changes; the sink turns the floating result into the reference
  // m_icon owns.
  if (!m_icon) m_icon = g_variant_ref_sink(pixmaps(m_picture.get(), m_badge.get()));
  // The extra reference goes to the caller, which owns it, so the cached value outlives the read.
  return g_variant_ref(m_icon);
}

void StatusNotifierItem::set_tooltip(const std::string& text) {
  m_tooltip = text;
  emit("NewToolTip");
}

// No destination, so the signal goes to every listener; signals with no arguments pass nullptr.
void StatusNotifierItem::emit(const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(m_connection, nullptr, ITEM_PATH, ITEM_INTERFACE, signal,
                                parameters, nullptr);
}

// Every property named in ITEM_XML has a branch below, so nullptr comes back only for other names;
// each return is a new value handed to the caller.
GVariant* StatusNotifierItem::property(const std::string& name) {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(m_id.c_str());
  if (name == "Title") return g_variant_new_string(m_title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return icon_pixmaps();
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
  // No icon name: a host takes a themed icon by name over the pixmaps, and so would show the
  // icon without its badge.
  if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName")
    return g_variant_new_string("");
  // The tooltip text fills the title field; the icon name, pixmaps and description are left empty.
  if (name == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), m_tooltip.c_str(), "");
  // The menu opens on the host's secondary click; the primary one is Activate.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  // Points hosts at the DbusMenu exported in the constructor.
  if (name == "Menu") return g_variant_new_object_path(m_menu->path().c_str());
  return nullptr;
}

void StatusNotifierItem::on_call(GDBusConnection*, const char*, const char*, const char*,
                                 const char* method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation, gpointer data) noexcept {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = method;
  // Zero for methods without a position: Scroll carries (is) and is not parsed.
  gint32 x = 0, y = 0;
  // Only these three methods carry (ii) in ITEM_XML, so the format matches their parameters.
  if (name == "Activate" || name == "ContextMenu" || name == "SecondaryActivate")
    g_variant_get(parameters, "(ii)", &x, &y);
  // Answered before the work: a host does not wait for a window to show.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // SecondaryActivate and Scroll are answered but start nothing.
  if (name == "Activate" && self->m_events.activate) {
    self->m_events.activate();
  } else if (name == "ContextMenu" && self->m_events.context_menu) {
    self->m_events.context_menu(x, y);
  }
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*,
                                              const char*, const char* name, GError**,
                                              gpointer data) noexcept {
  // Property reads go through property, so IconPixmap triggers the lazy build.
  return static_cast<StatusNotifierItem*>(data)->property(name);
}

}  // namespace mirval::platform::gtk
