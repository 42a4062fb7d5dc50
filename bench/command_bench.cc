// The cost of routing a small command, against calling its operation directly.
#include <benchmark/benchmark.h>

#include <memory>

#include "common/clock.h"
#include "common/runtime.h"
#include "config/embedded_config.h"
#include "config/permissions.h"
#include "config/service_config.h"
#include "core/app.h"
#include "platform/headless/headless_platform.h"
#include "shell/command_gate.h"
#include "shell/command_router.h"
#include "shell/shell_commands.h"

namespace {

using namespace mirval;

struct BenchApp {
  BenchApp() : config(*config::build_context()), app(platform, clock, runtime, config, {"bench"}) {}
  ~BenchApp() {
    clock.shut_down();
    runtime.shut_down();
  }
  platform::headless::HeadlessPlatform platform;
  VirtualClock clock;
  Runtime runtime;
  config::EmbeddedConfig config;
  App app;
};

// Baseline: the operation itself, with its argument already a bool.
void BM_SetBusyDirect(benchmark::State& state) {
  BenchApp b;
  bool busy = false;
  for (auto _ : state) {
    busy = !busy;
    auto result = set_busy(b.app, busy);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_SetBusyDirect);

// The router: name lookup, argument reading from the JSON object, the operation, the reply.
void BM_SetBusyDispatch(benchmark::State& state) {
  BenchApp b;
  const json on = json::parse(R"({"busy":true})");
  const json off = json::parse(R"({"busy":false})");
  std::size_t answers = 0;
  CommandReply::Handler handler = [&](Result<json>) { ++answers; };
  bool busy = false;
  for (auto _ : state) {
    busy = !busy;
    dispatch_command(b.app, CommandCall{"set_busy", busy ? on : off, "main", false},
                     CommandReply(handler));
  }
  benchmark::DoNotOptimize(answers);
}
BENCHMARK(BM_SetBusyDispatch);

// The whole road of a page call: the JSON text parsed, the grant check (from the window's grant
// set after the first call, as in the program), the router and the reply serialized.
void BM_SetBusyBridgeCall(benchmark::State& state) {
  BenchApp b;
  auto rules = *config::make_access_rules(config::compiled_service_config());
  platform::BridgeCall call{"main", "https://app.mirval.example/chat", true, "set_busy",
                            R"({"busy":true})"};
  config::GrantCache grants;
  std::size_t answers = 0;
  for (auto _ : state) {
    handle_bridge_call(b.app, rules, grants, call, [&](bool, std::string) { ++answers; });
  }
  benchmark::DoNotOptimize(answers);
}
BENCHMARK(BM_SetBusyBridgeCall);

}  // namespace

BENCHMARK_MAIN();
