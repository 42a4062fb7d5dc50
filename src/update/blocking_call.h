#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "common/runtime.h"
#include "core/app.h"

namespace mirval::update {

// How a call run on the pool ended: its result, or the text of the failure of the task itself
// (the call broke off by an exception, or the runtime dropped the task unrun).
template <typename T>
struct BlockingOutcome {
  std::optional<std::string> task_failure;
  std::optional<Result<T>> result;
};

// Runs `call` as a task of the runtime and waits for it. Blocks; run on the pool.
template <typename T>
BlockingOutcome<T> run_blocking(App& app, std::function<Result<T>()> call) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  app.runtime().spawn([promise, call = std::move(call)] {
    try {
      promise->set_value(call());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    return {std::nullopt, future.get()};
  } catch (const std::exception& e) {
    return {std::string(e.what()), std::nullopt};
  } catch (...) {
    return {std::string("the task ended without a result"), std::nullopt};
  }
}

}  // namespace mirval::update
