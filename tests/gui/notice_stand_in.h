#pragma once

// A notification server of the test's own, recording the notices the program shows.

#include <mutex>
#include <string>
#include <vector>

#include "gui/bus_stand_in.h"

namespace mirval::testing {

class NoticeStandIn {
 public:
  struct Notice {
    std::string summary;
    std::string body;
  };

  explicit NoticeStandIn(const std::string& bus_address);
  bool running() const { return m_running; }
  std::vector<Notice> notices();

 private:
  bool m_running = false;
  std::mutex m_mutex;
  std::vector<Notice> m_notices;
  // Last, so that its thread, which runs the handlers, ends before what they use goes.
  BusPeer m_peer;
};

}  // namespace mirval::testing
