#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mirval::platform {

struct Unsealed {
  std::string plain;
  // Opened with a key that is being retired: the owner of the sealed bytes seals `plain` again
  // with protect, stores that in their place, and then calls drop_retired_key.
  bool reseal = false;
};

// Seals secrets for the current user, so a stored copy opens only for the user who sealed it.
// The sealed form is opaque bytes, stored whole. Any thread but the UI thread: a call may wait
// for the desktop's key store (and for the user to answer its unlock prompt).
class DataProtection {
 public:
  virtual ~DataProtection() = default;
  virtual Result<std::string> protect(std::string_view plain) = 0;
  // Fails when the bytes were not sealed for this user or were changed since.
  virtual Result<Unsealed> unprotect(std::string_view sealed) = 0;
  // Forgets the retired key once what it sealed was sealed again and stored.
  virtual void drop_retired_key() = 0;
  // True once the key store holding this user's key stayed locked in this run (its unlock was
  // refused or failed): until allow_unlock_prompt, nothing asks again, and protect fails rather
  // than make a new key. Never waits.
  virtual bool unlock_refused() = 0;
  // The user acted (signed in): the next call may ask the key store to unlock once more.
  virtual void allow_unlock_prompt() = 0;
  // Runs `work` where the calls above may wait: off the UI thread, one at a time in the order
  // given (work queued by work runs after it). Results go back by whatever `work` posts. Never
  // waits itself.
  virtual void run_in_background(std::function<void()> work) = 0;
  // Calls `appeared` on the UI thread each time the desktop's key store comes onto the session
  // bus after it was not there (started after the program, or restarted). Once, from the UI
  // thread; never waits.
  virtual void on_key_store_appeared(std::function<void()> appeared) = 0;
};

}  // namespace mirval::platform
