#pragma once

#include <memory>

#include "support/test_app.h"
#include "test_service/test_service.h"

namespace mirval::testing {

// Starts a test service on loopback and points the app's service addresses at it: its origin
// as the web app, "mirval.localhost" as the service domain, its CA as the extra trusted one.
// Throws when the service cannot start, so a fixture's constructor can call it.
std::unique_ptr<test_service::TestService> start_service_for(
    TestApp& t, test_service::KeepAlive keep_alive = {});

}  // namespace mirval::testing
