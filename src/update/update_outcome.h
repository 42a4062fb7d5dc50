#pragma once

#include <string>

namespace mirval {
class App;
}

namespace mirval::update {

// Whether the download page is open already when the person is told of a failure.
enum class DownloadPage { Opened, Offered };

// Tells the person that the update was not installed and why (`what`, the cause's own text);
// an offered download page opens when they choose it. Any thread; the message is shown on the
// UI thread.
void report_update_failure(App& app, const std::string& what, const std::string& download_page,
                           DownloadPage page);

// Tells the person that `version` is installed and the program must restart to finish, with a
// button that restarts it. Any thread; the message is shown on the UI thread.
void report_update_installed(App& app, const std::string& version);

}  // namespace mirval::update
