#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "common/json.h"
#include "common/result.h"
#include "core/command_args.h"
#include "config/command_table.h"

namespace mirval {

class App;

// One command's operation as the router runs it: it reads the call's arguments by the command's
// row and answers. `window` is the calling window's label.
using Operation = Result<ordered_json> (*)(App& app, const std::string& window,
                                           const ArgSource& source);

// The arguments of the command `Id`, as its operation receives them.
template <config::CommandId Id>
using Args = const CommandArgs<Id>&;

namespace command_operation_detail {

// An operation's outcome as the page's answer: a value as its JSON, nothing as null, an error as
// its text.
template <typename R>
Result<ordered_json> answer(R outcome) {
  if constexpr (std::is_same_v<R, Result<void>>) {
    if (!outcome) return std::move(outcome).error();
    return ordered_json(nullptr);
  } else {
    return Result<ordered_json>(std::move(outcome));
  }
}

}  // namespace command_operation_detail

// Puts the operation `F` of the command `Id` into its slot. `F` is called with the application,
// the calling window's label only where the row takes the calling window, and `Args<Id>`; it
// returns nothing, a `Result<void>` or a result of a JSON value. An operation that takes a window
// its row does not name, or reads a key its row does not list, does not compile.
template <config::CommandId Id, typename F>
constexpr void bind_operation(std::array<Operation, config::COMMAND_COUNT>& ops, F) {
  constexpr bool with_window = config::command_spec(Id).window == config::CallingWindow::Yes;
  constexpr bool takes_window = std::is_invocable_v<F, App&, const std::string&, Args<Id>>;
  constexpr bool takes_no_window = std::is_invocable_v<F, App&, Args<Id>>;
  static_assert(!with_window || takes_window || !takes_no_window,
                "the command's row takes the calling window: the operation must too");
  static_assert(with_window || takes_no_window || !takes_window,
                "the command's row takes no calling window: the operation must not either");
  static_assert(takes_window || takes_no_window,
                "the operation must take the application and the arguments of its own command");
  ops[static_cast<std::size_t>(Id)] = [](App& app, const std::string& window,
                                         const ArgSource& source) -> Result<ordered_json> {
    auto args = read_command_args<Id>(source);
    if (!args) return std::move(args).error();
    auto run = [&] {
      if constexpr (with_window)
        return F{}(app, window, *args);
      else
        return F{}(app, *args);
    };
    if constexpr (std::is_void_v<decltype(run())>) {
      run();
      return ordered_json(nullptr);
    } else {
      return command_operation_detail::answer(run());
    }
  };
}

}  // namespace mirval
