// The backend's update service: an installer passes its check only with the publisher's minisign
// signature.

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "platform/gtk/gtk_factories.h"
#include "support/minisign_signer.h"

namespace mirval::platform::gtk {
namespace {

class GtkUpdateServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
    // rather than a string literal.
    char pattern[] = "/tmp/mirval-update-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    // mkdtemp returns null on failure, and the assertion ends the test before any case uses an
    // empty directory path.
    ASSERT_TRUE(made);
    dir = made;
  }

  std::string dir;
};

TEST_F(GtkUpdateServicesTest, AnInstallerPassesOnlyWithThePublishersSignature) {
  const std::string path = dir + "/MIRVAL-update.deb";
  ASSERT_TRUE(write_file(path, "!<arch>\n", 0600));
  // The signer writes its key pair under the test's directory, so each test gets a fresh
  // publisher.
  mirval::testing::MinisignSigner publisher(dir);
  ASSERT_FALSE(publisher.key_line().empty());
  auto signature = publisher.sign(path);
  ASSERT_TRUE(signature) << signature.error().message;
  auto verifier = make_gtk_installer_verifier();
  EXPECT_TRUE(verifier->can_pass());
  EXPECT_TRUE(verifier->verify(path, *signature, publisher.key_line()));
  EXPECT_FALSE(verifier->verify(path, "", publisher.key_line()));
  // A genuine signature still fails when the key line given is not the signer's.
  EXPECT_FALSE(verifier->verify(path, *signature, "MIRVAL"));
}

}  // namespace
}  // namespace mirval::platform::gtk
