#pragma once

// The program's windows as a screen reader reads them: over AT-SPI, on the accessibility bus of
// a desktop session of the test's own.

#include <memory>
#include <string>
#include <vector>

namespace mirval::testing {
class PrivateBus;
}

namespace mirval::scenarios {

// A session bus with the desktop's own services on it, among them the accessibility bus
// (at-spi-bus-launcher, started by the bus when a toolkit asks for it). Made before the
// ProgramRun, so the program inherits it, with the toolkit's accessibility bridge left on.
class AccessibilitySession {
 public:
  AccessibilitySession();
  ~AccessibilitySession();
  AccessibilitySession(const AccessibilitySession&) = delete;
  AccessibilitySession& operator=(const AccessibilitySession&) = delete;
  bool running() const { return m_running; }

 private:
  std::unique_ptr<testing::PrivateBus> m_bus;
  bool m_running = false;
};

// One object of the tree, as a screen reader has it.
struct AccessibleNode {
  std::string role;  // AT-SPI's role name: "frame", "dialog", "alert", "push button", ...
  std::string name;
  std::string description;
  std::string text;  // its text, for an object with text
  bool showing = false;
  int x = 0, y = 0, width = 0, height = 0;  // on the screen
  std::vector<AccessibleNode> children;
};

// The top-level windows of the application named `app_name` on the accessibility bus, each with
// its whole tree (the web views' documents included); empty when the application is not there.
std::vector<AccessibleNode> accessible_windows(const std::string& app_name);

// The names of the applications on the accessibility bus.
std::vector<std::string> accessible_applications();

// The first node of `root`'s tree (itself included) with `role`, depth first; null when none.
const AccessibleNode* find_role(const AccessibleNode& root, const std::string& role);
// Every node of `root`'s tree with `role`, depth first.
std::vector<const AccessibleNode*> find_all(const AccessibleNode& root, const std::string& role);

}  // namespace mirval::scenarios
