#pragma once

#include <string>

#include "common/result.h"

namespace mirval::test_service {

// A certificate authority and a server certificate it signed, made fresh for each run, as PEM.
struct TestCertificates {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};

// The server certificate names "mirval.localhost", "*.mirval.localhost" and 127.0.0.1, the
// test names of the service. Keys are ECDSA P-256; both certificates last one day.
Result<TestCertificates> make_test_certificates();

}  // namespace mirval::test_service
