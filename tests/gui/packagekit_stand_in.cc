/*
 * Stands in for the PackageKit daemon on the bus at `bus_address`. Its one daemon object answers
 * CreateTransaction by serving a new transaction object at a fresh path. Every call to that object
 * goes to answer(), which records the call and replies with signals. The test steers those replies
 * through offer() and fail_with() and reads the results back through calls() and installed(). All
 * of this shared state sits behind m_mutex, because the handlers run on the peer's thread while
 * the test reads from its own.
 */
#include "gui/packagekit_stand_in.h"

#include "common/file_io.h"

namespace mirval::testing {
namespace {

constexpr const char* DAEMON_XML =
    "<node><interface name='org.freedesktop.PackageKit'>"
    "<method name='CreateTransaction'><arg type='o' direction='out'/></method>"
    "</interface></node>";

constexpr const char* TRANSACTION_XML =
    "<node><interface name='org.freedesktop.PackageKit.Transaction'>"
    "<method name='SetHints'><arg type='as' direction='in'/></method>"
    "<method name='RefreshCache'><arg type='b' direction='in'/></method>"
    "<method name='GetUpdates'><arg type='t' direction='in'/></method>"
    "<method name='UpdatePackages'><arg type='t' direction='in'/>"
    "<arg type='as' direction='in'/></method>"
    "<method name='InstallFiles'><arg type='t' direction='in'/>"
    "<arg type='as' direction='in'/></method>"
    "<method name='Cancel'/>"
    "<signal name='Package'><arg type='u'/><arg type='s'/><arg type='s'/></signal>"
    "<signal name='ErrorCode'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='Finished'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

constexpr const char* TRANSACTION = "org.freedesktop.PackageKit.Transaction";

// PackageKit's exit and info values (pk-enum.h).
constexpr guint32 EXIT_SUCCESS_CODE = 1;
constexpr guint32 EXIT_FAILED = 2;
constexpr guint32 INFO_NORMAL = 5;

}  // namespace

PackageKitStandIn::PackageKitStandIn(const std::string& bus_address) : m_peer(bus_address) {
  const bool served = m_peer.serve("/org/freedesktop/PackageKit", DAEMON_XML,
                                   [this](const std::string&, const std::string&, GVariant*,
                                          std::string&) { return create_transaction(); });
  m_running = served && m_peer.own_name("org.freedesktop.PackageKit");
}

GVariant* PackageKitStandIn::create_transaction() {
  std::string path;
  {
    std::lock_guard lock(m_mutex);
    // Paths are numbered under the lock. For example, the first two transactions get
    // "/1_transaction" and "/2_transaction".
    path = "/" + std::to_string(m_next++) + "_transaction";
    m_calls.push_back("CreateTransaction");
  }
  // Each transaction object gets its own handler, which captures its path so the signals go out
  // from the object that was called.
  m_peer.serve(path, TRANSACTION_XML,
               [this, path](const std::string&, const std::string& method, GVariant* parameters,
                            std::string&) -> GVariant* {
                 answer(path, method, parameters);
                 return nullptr;
               });
  return g_variant_new("(o)", path.c_str());
}

void PackageKitStandIn::answer(const std::string& path, const std::string& method,
                               GVariant* parameters) {
  // The TRUE puts type annotations in the text, as in "uint64 0", which is the form calls()
  // promises.
  char* text = g_variant_print(parameters, TRUE);
  std::vector<std::string> offered;
  unsigned error_code = 0;
  std::string error_details;
  {
    // The settings are copied while the lock is held, so each call sees them as they were when it
    // arrived. Emitting afterwards happens without the mutex held.
    std::lock_guard lock(m_mutex);
    m_calls.push_back(method + " " + text);
    offered = m_offered;
    error_code = m_error_code;
    error_details = m_error_details;
  }
  g_free(text);
  // These two methods get no signals at all, not even Finished.
  if (method == "SetHints" || method == "Cancel") return;
  if (method == "InstallFiles") {
    GVariantIter* files = nullptr;
    g_variant_get(parameters, "(tas)", nullptr, &files);
    const char* file = nullptr;
    // Each file is read at the moment of the call. A file that read_file gives no value for is
    // recorded with empty bytes.
    while (g_variant_iter_next(files, "&s", &file)) {
      std::lock_guard lock(m_mutex);
      m_installed.push_back(Installed{file, read_file(file).value_or("")});
    }
    g_variant_iter_free(files);
  }
  // The failure check comes after the InstallFiles loop, so files are recorded even when the
  // transaction then fails.
  if (error_code) {
    m_peer.emit(path, TRANSACTION, "ErrorCode",
                g_variant_new("(us)", error_code, error_details.c_str()));
    m_peer.emit(path, TRANSACTION, "Finished", g_variant_new("(uu)", EXIT_FAILED, 10u));
    return;
  }
  if (method == "GetUpdates") {
    for (const auto& id : offered)
      m_peer.emit(path, TRANSACTION, "Package",
                  g_variant_new("(uss)", INFO_NORMAL, id.c_str(), "an update"));
  }
  // RefreshCache, UpdatePackages, InstallFiles and GetUpdates all end here, each with a fixed 10
  // as Finished's second value.
  m_peer.emit(path, TRANSACTION, "Finished", g_variant_new("(uu)", EXIT_SUCCESS_CODE, 10u));
}

void PackageKitStandIn::offer(std::vector<std::string> package_ids) {
  std::lock_guard lock(m_mutex);
  // Replaces the whole list; it takes effect at the next GetUpdates.
  m_offered = std::move(package_ids);
}

void PackageKitStandIn::fail_with(unsigned code, const std::string& details) {
  std::lock_guard lock(m_mutex);
  // A code of 0 turns failure back off, since answer() fails only when the code is nonzero.
  m_error_code = code;
  m_error_details = details;
}

std::vector<std::string> PackageKitStandIn::calls() {
  std::lock_guard lock(m_mutex);
  // Copies are returned so the test never reads a vector that the handler thread is appending to.
  return m_calls;
}

std::vector<PackageKitStandIn::Installed> PackageKitStandIn::installed() {
  std::lock_guard lock(m_mutex);
  return m_installed;
}

}  // namespace mirval::testing
