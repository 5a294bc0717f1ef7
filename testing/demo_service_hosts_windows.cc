/*
 * Adds two option pairs, asking for the certificate folder anew on each call.
 */
#include "testing/demo_service_hosts.h"

#include "testing/test_server.h"

namespace fotoloom::testing {

std::vector<std::string> demoHostArguments() {
  return {"--host-name", "localhost", "--ca-dir", testCertificateFolder()};
}

} // namespace fotoloom::testing
