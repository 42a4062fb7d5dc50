// The package is streamed to its file and checked from there: a download far larger than the
// memory the program grows by never passes through it whole.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/minisign.h"
#include "support/minisign_signer.h"
#include "update/installer.h"
#include "update_fixture.h"
#include "support/sanitizer.h"

namespace mirval::update {
namespace {

using namespace testing;

// The process's peak resident size so far, in KiB (the kernel's VmHWM).
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

constexpr std::uint64_t PACKAGE_BYTES = std::uint64_t{512} << 20;
// What the download and the check may add to the process, whatever the package's size.
constexpr long GROWTH_LIMIT_KIB = 96 * 1024;

// Freed memory waits in the sanitizer's quarantine.
constexpr bool MEASURES_THE_PROGRAM = !mirval::testing::UNDER_ADDRESS_SANITIZER;

TEST_F(UpdateTest, ALargePackageIsNeverHeldInMemory) {
  if (!MEASURES_THE_PROGRAM) GTEST_SKIP() << "the sanitizer's quarantine holds what is freed";
  mirval::testing::TempDir keys;
  mirval::testing::MinisignSigner signer(keys.path());
  ASSERT_FALSE(signer.key_line().empty());
  // The same bytes the service streams, signed by minisign over their hash.
  const std::string head = "!<arch>\n";
  const std::string signed_copy = keys.file("mirval_1.3.0_amd64.deb");
  {
    std::ofstream out(signed_copy, std::ios::binary);
    out << head;
    const std::string block(1 << 20, 'x');
    for (std::uint64_t i = 0; i < PACKAGE_BYTES / block.size(); ++i) out << block;
  }
  auto signature = signer.sign(signed_copy);
  ASSERT_TRUE(signature) << signature.error().message;
  ::unlink(signed_copy.c_str());

  Reply reply{200, head, "application/octet-stream"};
  reply.streamed = Reply::Streamed{PACKAGE_BYTES, 'x'};
  service->on("GET", "/dl/mirval_1.3.0_amd64.deb", reply);
  service->on("GET", "/dl/mirval_1.3.0_amd64.deb.minisig", Reply{200, *signature, "text/plain"});
  const std::string key = signer.key_line();
  platform().headless_verifier().set_check(
      [key](const std::string& path, std::string_view sig, std::string_view) {
        return platform::verify_minisign_file(path, sig, key);
      });
  const OfferedPackage offer{service->origin() + "/dl/mirval_1.3.0_amd64.deb", "", "1.3.0"};

  // Measured in a child of its own, so nothing this test process did before counts.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const long before = peak_rss_kib();
    download_and_install_update(app(), offer);
    const long growth = peak_rss_kib() - before;
    // The signature held over the whole file: what stopped it is that it is no real package.
    const bool checked =
        update_log().find("package refused: the package cannot be read") != std::string::npos;
    std::fprintf(stderr, "peak grew by %ld KiB; update log: %s\n", growth, update_log().c_str());
    ::_exit(!checked ? 2 : growth > GROWTH_LIMIT_KIB ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the package did not pass its signature check";
  EXPECT_NE(WEXITSTATUS(status), 3) << "the download grew the process past the bound";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace mirval::update
