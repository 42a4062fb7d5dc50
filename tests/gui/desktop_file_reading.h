#pragma once

// Reading desktop entries back as the desktop's launchers do.

#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

namespace mirval::platform::gtk {

// The argv a launcher runs for an Exec value: the string value unescaped, split by the quoting
// rules, then "%%" read as "%" in each argument
// (https://specifications.freedesktop.org/desktop-entry-spec/latest/exec-variables.html).
inline std::vector<std::string> launched_argv(GKeyFile* file, const std::string& group) {
  GError* error = nullptr;
  char* exec = g_key_file_get_string(file, group.c_str(), "Exec", &error);
  EXPECT_TRUE(exec) << (error ? error->message : "");
  if (error) g_error_free(error);
  if (!exec) return {};
  int argc = 0;
  char** argv = nullptr;
  const bool parsed = g_shell_parse_argv(exec, &argc, &argv, nullptr);
  g_free(exec);
  EXPECT_TRUE(parsed);
  std::vector<std::string> out;
  for (int i = 0; parsed && i < argc; ++i) {
    std::string arg = argv[i];
    std::string unescaped;
    for (std::size_t k = 0; k < arg.size(); ++k) {
      unescaped += arg[k];
      if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    out.push_back(unescaped);
  }
  g_strfreev(argv);
  return out;
}

// A string key as GKeyFile reads it; empty when it is missing.
inline std::string key_string(GKeyFile* file, const std::string& group, const char* key) {
  char* value = g_key_file_get_string(file, group.c_str(), key, nullptr);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

}  // namespace mirval::platform::gtk
