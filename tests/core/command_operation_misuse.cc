// Operations bound against their commands' rows. Built once per MISUSE value by the compile
// checks in tests/CMakeLists.txt: without one it must compile, with each one it must not.

#include "core/command_operation.h"

#include <array>
#include <cstdint>
#include <string>

namespace mirval {

Result<json> list(App&, const std::string& dir);
void act(App&, const std::string& window, const std::string& action);

constexpr std::array<Operation, config::COMMAND_COUNT> OPERATIONS = [] {
  using enum config::CommandId;
  using W = const std::string&;
  std::array<Operation, config::COMMAND_COUNT> ops{};
#if !defined(MISUSE)
  bind_operation<FsList>(ops, [](App& app, Args<FsList> a) { return list(app, a.get<"dir">()); });
  bind_operation<AppAction>(
      ops, [](App& app, W w, Args<AppAction> a) { act(app, w, a.get<"action">()); });
#elif MISUSE == 1  // a key the row does not list
  bind_operation<FsList>(ops, [](App& app, Args<FsList> a) { return list(app, a.get<"path">()); });
#elif MISUSE == 2  // a kind the row does not give the key
  bind_operation<MirBadge>(ops, [](App& app, Args<MirBadge> a) {
    const std::string& n = a.get<"n">();
    return list(app, n);
  });
#elif MISUSE == 3  // the calling window where the row takes none
  bind_operation<FsList>(ops,
                         [](App& app, W, Args<FsList> a) { return list(app, a.get<"dir">()); });
#elif MISUSE == 4  // no calling window where the row takes one
  bind_operation<AppAction>(ops,
                            [](App& app, Args<AppAction> a) { act(app, "", a.get<"action">()); });
#elif MISUSE == 5  // the arguments of another command
  bind_operation<FsRead>(ops, [](App& app, Args<FsList> a) { return list(app, a.get<"dir">()); });
#endif
  return ops;
}();

}  // namespace mirval
