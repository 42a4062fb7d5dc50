/*
 * Lets headless bundles in one test share a bus, through which the first to acquire receives the
 * others' launches on its own event loop.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/headless/recorder.h"
#include "platform/single_instance.h"

namespace mirval::platform::headless {

// Instances that share one bus behave as launches in one user session.
class InstanceBus {
 public:
  std::mutex mutex;
  SingleInstance::Handler primary;
  // Null until a primary acquires, then set together with primary under the mutex. Only this raw
  // pointer is kept, so the primary's loop must outlive every later acquire.
  EventLoop* primary_loop = nullptr;
};

class HeadlessSingleInstance final : public SingleInstance {
 public:
  HeadlessSingleInstance(Recorder& recorder, EventLoop& loop, std::shared_ptr<InstanceBus> bus)
      : m_recorder(recorder), m_loop(loop), m_bus(std::move(bus)) {}
  Result<InstanceRole> acquire(const std::vector<std::string>& args, const std::string& cwd,
                               Handler handler) override;

 private:
  Recorder& m_recorder;
  EventLoop& m_loop;
  std::shared_ptr<InstanceBus> m_bus;
};

}  // namespace mirval::platform::headless
