#pragma once

namespace mirval {
class App;
}

namespace mirval::remote {

// Resets what belonged to the session, each step whatever the others did: the shown
// notification ids are forgotten, the unread count becomes 0, "account_lang" is deleted and the
// account language forgotten, the "approval", "limit" and "update" windows close (the others
// stay), and the program's notifications are cleared. UI thread.
void close_session_windows(App& app);

}  // namespace mirval::remote
