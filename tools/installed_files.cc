// Writes the desktop entry and the AppStream metainfo the package installs, from the same
// identity, tasks, titles and schemes the program registers for itself at start, so the
// installed files cannot drift from the program.
//
//   mirval_installed_files <installed executable> <entry out> <metainfo template> <metainfo out>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "config/embedded_config.h"
#include "config/service_config.h"
#include "core/tray_texts.h"
#include "native/jump_list.h"
#include "platform/gtk/gtk_program_entry.h"

namespace {

// The desktop id: the application identity the program sets at start.
constexpr const char* DESKTOP_ID = "com.mirval.app";
// The launcher's pages open in English; the page follows the account's language once signed in.
constexpr const char* TASK_LANGUAGE = "en";

// The template with each "@NAME@" replaced; a value that would need escaping is refused, since
// the template's text is XML.
std::optional<std::string> fill(std::string text,
                                const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    if (value.find_first_of("<>&\"'") != std::string::npos) return std::nullopt;
    const std::string key = "@" + name + "@";
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      text.replace(at, key.size(), value);
      at += value.size();
    }
  }
  if (text.find('@') != std::string::npos) return std::nullopt;
  return text;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mirval;
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: %s <installed executable> <entry out> <metainfo template> "
                 "<metainfo out>\n",
                 argv[0]);
    return 2;
  }
  auto context = config::build_context();
  if (!context) return fail(context.error().message);
  const auto identity = config::app_identity();
  const std::string origin = config::compiled_service_config().web_origin;
  const auto tasks = native::jump_tasks(origin, TASK_LANGUAGE, tray_texts_for_locale("en"));
  platform::gtk::InstalledEntry extra;
  extra.comment = identity.description;
  extra.categories = {"Network", "Chat"};
  extra.keywords = {"assistant", "AI", "chat", "files"};
  for (const auto& entry : TRAY_TEXTS_LANGUAGES) {
    if (entry.code == "en") continue;
    std::vector<std::string>& titles = extra.localized_titles[std::string(entry.code)];
    for (const auto& task : native::jump_tasks(origin, TASK_LANGUAGE, *entry.texts)) {
      titles.push_back(task.title);
    }
  }
  const auto schemes = context->deep_link_schemes();
  auto text = platform::gtk::installed_entry_text(
      argv[1], identity.product_name, DESKTOP_ID,
      std::set<std::string>(schemes.begin(), schemes.end()), tasks, extra);
  if (!text) return fail(text.error().message);
  if (auto written = write_file(argv[2], *text); !written)
    return fail(std::string(argv[2]) + ": " + written.error().message);
  auto source = read_file(argv[3]);
  if (!source) return fail(std::string(argv[3]) + ": " + source.error().message);
  auto metainfo = fill(*source, {{"PRODUCT_NAME", identity.product_name},
                                 {"VERSION", identity.version},
                                 {"WEBSITE", config::compiled_service_config().website}});
  if (!metainfo) return fail(std::string(argv[3]) + ": a value or a name it cannot take");
  if (auto written = write_file(argv[4], *metainfo); !written)
    return fail(std::string(argv[4]) + ": " + written.error().message);
  return 0;
}
