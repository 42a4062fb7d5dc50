/*
 * Checks a task's "id" and writes it as one percent-encoded path segment for the service's task
 * routes.
 */
#include "remote/task_id.h"

#include "common/percent_encoding.h"

namespace mirval::remote {

std::string usable_task_id(const json& task) {
  if (!task.is_object()) return {};
  auto id = task.find("id");
  if (id == task.end() || !id->is_string()) return {};
  std::string text = id->get<std::string>();
  // A "." or ".." segment would be removed as a dot segment, so these ids give "", the same as a
  // missing id.
  if (text == "." || text == "..") return {};
  return text;
}

std::string task_path_segment(std::string_view task_id) {
  return utf8_percent_encode(task_id, PercentEncodeSet::Component);
}

}  // namespace mirval::remote
