#pragma once

#include <sys/types.h>
#include <functional>
#include <string>

#include "common/result.h"

namespace mirval::testing {

// What an ordinary user may do, tried as one. CI runs as root, whom no file mode stops, so the
// work runs in a child process that drops to the unprivileged uid and gid 65534 ("nobody");
// run by an ordinary user, the child stays that user. The child's answer comes back as text.
class Unprivileged {
 public:
  // The user the work runs as.
  static uid_t uid();
  static gid_t gid();

  // Gives `path`, and everything in it when it is a folder, to that user, as files prepared for
  // the work would be (nothing to do when the tests already run as an ordinary user).
  static void give(const std::string& path);

  // Runs `work` in the child and gives back what it returned; fails, with why, when the child
  // cannot become that user or ends without answering.
  static Result<std::string> run(const std::function<std::string()>& work);
};

}  // namespace mirval::testing
