// Edits keep what the user sees of a file besides its content: its "user.*" extended attributes
// (tags, comments) and its POSIX ACL (a file shared with another user), on real files in the
// temporary folder, by the page and by the assistant alike.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/fault_injection.h"
#include "files/fs_write.h"
#include "files/remote_files.h"
#include "files_fixture.h"
#include "support/test_mounts.h"

namespace mirval::files {
namespace {

using mirval::testing::read_test_file;
using mirval::testing::run_tool;
using mirval::testing::write_test_file;

constexpr const char* ACL = "system.posix_acl_access";

// Every extended attribute of `path` with its value, read as bytes.
std::map<std::string, std::string> attributes(const std::string& path) {
  std::map<std::string, std::string> out;
  char names[4096];
  const ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t i = 0; n > 0 && i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
    char value[4096];
    const ssize_t size = ::lgetxattr(path.c_str(), names + i, value, sizeof value);
    out[names + i] = size < 0 ? "<unreadable>" : std::string(value, static_cast<std::size_t>(size));
  }
  return out;
}

struct Stat {
  ino_t ino = 0;
  mode_t mode = 0;
};
Stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mode & 07777};
}

// The two that edit: the page, with the owner's approval, and the assistant.
constexpr const char* EDITORS[] = {"page", "assistant"};

class EditAttributes : public FilesTest {
 protected:
  void SetUp() override {
    write_test_file(at("probe"), "");
    if (::setxattr(at("probe").c_str(), "user.probe", "1", 1, 0) != 0)
      GTEST_SKIP() << "the temporary folder's file system keeps no user attributes: "
                   << std::strerror(errno);
  }

  // A file with a tag, a comment and an ACL that lets the user 65534 read and write it.
  std::string tagged_shared_file(const std::string& name) {
    const std::string path = at(name);
    write_test_file(path, "old");
    EXPECT_EQ(::chmod(path.c_str(), 0640), 0);
    EXPECT_EQ(::setxattr(path.c_str(), "user.xdg.tags", "work,urgent", 11, 0), 0);
    EXPECT_EQ(::setxattr(path.c_str(), "user.xdg.comment", "from Ana", 8, 0), 0);
    auto shared = run_tool({"setfacl", "-m", "u:65534:rw-", path});
    EXPECT_TRUE(shared) << shared.error().message;
    return path;
  }

  Result<json> edit(std::string_view editor, const std::string& path, const std::string& content) {
    if (editor == "page") return fs_edit(app(), path, content, grant("edit", path));
    return run_file_action(app(), "task-1", "edit", {{"path", path}, {"content", content}});
  }
};

TEST_F(EditAttributes, AnEditKeepsTagsAndTheAcl) {
  for (const char* editor : EDITORS) {
    SCOPED_TRACE(editor);
    const std::string path = tagged_shared_file(std::string(editor) + ".txt");
    const auto before = attributes(path);
    ASSERT_TRUE(before.contains(ACL));
    const Stat old = stat_of(path);
    auto edited = edit(editor, path, "new");
    ASSERT_TRUE(edited) << edited.error().message;
    EXPECT_EQ(read_test_file(path), "new");
    EXPECT_EQ(attributes(path), before);
    EXPECT_EQ(stat_of(path).mode, old.mode);
  }
}

// A folder's default ACL gives every new file an ACL: the file that had none keeps having none,
// so the edit shares it with no one.
TEST_F(EditAttributes, AFileWithoutAnAclGetsNoneFromItsFolder) {
  ASSERT_TRUE(create_dirs(at("shared")));
  auto inherits = run_tool({"setfacl", "-d", "-m", "u:65534:rw-", at("shared")});
  ASSERT_TRUE(inherits) << inherits.error().message;
  for (const char* editor : EDITORS) {
    SCOPED_TRACE(editor);
    const std::string path = at("shared/") + editor + ".txt";
    write_test_file(path, "old");
    // Made before the folder shared new files, or its ACL taken away since.
    auto removed = run_tool({"setfacl", "-b", path});
    ASSERT_TRUE(removed) << removed.error().message;
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_FALSE(attributes(path).contains(ACL));
    auto edited = edit(editor, path, "new");
    ASSERT_TRUE(edited) << edited.error().message;
    EXPECT_EQ(read_test_file(path), "new");
    EXPECT_FALSE(attributes(path).contains(ACL));
    EXPECT_EQ(stat_of(path).mode, 0640u);
  }
}

// Where the new file cannot take them (quota, space for attributes), the edit writes in place
// once the copy of the old content is kept: the file keeps every attribute, and its inode.
TEST_F(EditAttributes, AttributesThatCannotBeCarriedKeepTheFileInPlace) {
  for (const char* editor : EDITORS) {
    SCOPED_TRACE(editor);
    const std::string path = tagged_shared_file(std::string(editor) + "-quota.txt");
    const auto before = attributes(path);
    const Stat old = stat_of(path);
    set_fault_plan(FaultPlan{FileOp::Xattr, 1, EDQUOT});
    auto edited = edit(editor, path, "new");
    set_fault_plan(std::nullopt);
    ASSERT_TRUE(edited) << edited.error().message;
    EXPECT_EQ(read_test_file(path), "new");
    EXPECT_EQ(attributes(path), before);
    EXPECT_EQ(stat_of(path).ino, old.ino);
  }
  // One copy of each old content, and no temporary file left beside the edited files.
  std::vector<std::string> copies;
  for (auto& e : std::filesystem::recursive_directory_iterator(t.local_file("file-history")))
    if (e.is_regular_file()) copies.push_back(read_test_file(e.path().string()));
  EXPECT_EQ(copies, (std::vector<std::string>{"old", "old"}));
  for (auto& e : std::filesystem::directory_iterator(root))
    EXPECT_FALSE(e.path().filename().string().starts_with(".mirval-")) << e.path();
}

}  // namespace
}  // namespace mirval::files
