#pragma once

#include <string>
#include <string_view>

namespace mirval {
class App;
class Url;
}  // namespace mirval

namespace mirval::webview {

// A file the service keeps: https on exactly the web-app host (`web_host`), a path below
// "/api/files/" in any letter case with more than three segments, and not an HTML page. Port,
// credentials, query and fragment are not looked at. Any thread.
bool is_service_file_url(std::string_view web_host, const Url& url);
bool is_service_file_url(App& app, const Url& url);

// The name a service file is saved under: the last path segment percent-decoded, read as UTF-8
// (U+FFFD for what is not), without the characters no file name may hold here or on Windows
// ("*/:<>?\| and the double quote) and without control characters; "file" when nothing usable
// is left or the name would be hidden (leading "."). Any thread.
std::string file_name_from_url(const Url& url);

}  // namespace mirval::webview
