#pragma once

// A PackageKit daemon of the test's own on a private system bus: it answers the transaction
// calls the program makes, offers the updates the test sets, and records what it was asked to
// install, with the bytes of each file at that moment.

#include <mutex>
#include <string>
#include <vector>

#include "gui/bus_stand_in.h"

namespace mirval::testing {

class PackageKitStandIn {
 public:
  struct Installed {
    std::string path;
    std::string bytes;
  };

  explicit PackageKitStandIn(const std::string& bus_address);
  bool running() const { return m_running; }

  // The package ids GetUpdates reports.
  void offer(std::vector<std::string> package_ids);
  // From now on every transaction fails with this error code and text (Finished with "failed").
  void fail_with(unsigned code, const std::string& details);

  // Each transaction method called, with its arguments in GVariant text form ("InstallFiles
  // (uint64 0, ['/path'])"), and CreateTransaction.
  std::vector<std::string> calls();
  std::vector<Installed> installed();

 private:
  GVariant* create_transaction();
  void answer(const std::string& path, const std::string& method, GVariant* parameters);

  std::mutex m_mutex;
  std::vector<std::string> m_offered;
  unsigned m_error_code = 0;
  std::string m_error_details;
  std::vector<std::string> m_calls;
  std::vector<Installed> m_installed;
  int m_next = 1;
  bool m_running = false;
  // Last, so that its thread, which runs the handlers, ends before what they use goes.
  BusPeer m_peer;
};

}  // namespace mirval::testing
