#include "common/file_io.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/test_app.h"

namespace mirval {
namespace {

TEST(RemoveFileIfPresent, OnlyWhatIsThereAndIsNotAFolderFails) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> arrange;
    std::optional<int> want_errno;  // none: it succeeds
  };
  const Case cases[] = {
      {"File", [](const std::string& path) { testing::write_test_file(path, "x"); }, std::nullopt},
      {"Missing", [](const std::string&) {}, std::nullopt},
      {"Folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
       EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.file("entry");
    c.arrange(path);
    auto removed = remove_file_if_present(path);
    if (c.want_errno) {
      ASSERT_FALSE(removed);
      EXPECT_EQ(removed.error().os_code, *c.want_errno);
      EXPECT_TRUE(path_exists(path));
    } else {
      EXPECT_TRUE(removed) << removed.error().message;
      EXPECT_FALSE(path_exists(path));
    }
  }
}

}  // namespace
}  // namespace mirval
