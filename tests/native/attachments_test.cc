/*
 * Checks the attachment helpers: mapping a file name to a MIME type, reading a picked path into
 * bytes under a size cap and a file-type filter, packing one file as a JSON item with base64
 * content, and taking a path's last component. The AttachBatch fixture then drives
 * attach_picked_files through the installed hooks and reads back the scripts evaluated in the
 * target window, to see which files reached the single batch.
 */
#include "native/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "native/native_fixture.h"
#include "native/service_files.h"

namespace mirval::native {
namespace {

using mirval::testing::write_test_file;
using testing::NativeTest;

// One table row: name becomes the test's suffix, file_name is looked up, and want is the expected
// MIME type.
struct MimeCase {
  const char* name;
  const char* file_name;
  const char* want;
};

class MimeTypes : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeTypes, ByExtension) {
  EXPECT_EQ(mime_type_for_name(GetParam().file_name), GetParam().want);
}

// Lookup folds ASCII case and uses only the text after the last dot. A name with no dot is looked
// up whole, so "png" matches while "README" falls back to application/octet-stream, and ".png"
// still counts as a png. A trailing dot leaves an empty extension, which is unknown.
INSTANTIATE_TEST_SUITE_P(
    Table, MimeTypes,
    ::testing::Values(
        MimeCase{"Png", "a.png", "image/png"}, MimeCase{"Jpg", "a.jpg", "image/jpeg"},
        MimeCase{"Jpeg", "a.jpeg", "image/jpeg"}, MimeCase{"Gif", "a.gif", "image/gif"},
        MimeCase{"Webp", "a.webp", "image/webp"}, MimeCase{"Pdf", "a.pdf", "application/pdf"},
        MimeCase{"Txt", "a.txt", "text/plain"}, MimeCase{"Csv", "a.csv", "text/csv"},
        MimeCase{"Doc", "a.doc", "application/msword"},
        MimeCase{"Docx", "a.docx",
                 "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        MimeCase{"Xls", "a.xls", "application/vnd.ms-excel"},
        MimeCase{"Xlsx", "a.xlsx",
                 "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        MimeCase{"Mp3", "a.mp3", "audio/mpeg"}, MimeCase{"M4a", "a.m4a", "audio/mp4"},
        MimeCase{"Wav", "a.wav", "audio/wav"}, MimeCase{"Mp4", "a.mp4", "video/mp4"},
        MimeCase{"UpperCase", "Photo.JPG", "image/jpeg"},
        MimeCase{"MixedCase", "scan.PdF", "application/pdf"},
        MimeCase{"NoDotIsTheWholeName", "README", "application/octet-stream"},
        MimeCase{"NoDotNamedLikeAnExtension", "png", "image/png"},
        MimeCase{"OnlyTheLastExtension", "archive.tar.gz", "application/octet-stream"},
        MimeCase{"DisguisedProgram", "photo.jpg.exe", "application/octet-stream"},
        MimeCase{"EmptyExtension", "notes.", "application/octet-stream"},
        MimeCase{"LeadingDot", ".png", "image/png"},
        MimeCase{"EmptyName", "", "application/octet-stream"},
        MimeCase{"NonAsciiLettersNotFolded", "a.p\xC3\x91g", "application/octet-stream"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of `size` bytes without writing them all (a sparse file).
void make_sized_file(const std::string& path, off_t size) {
  write_test_file(path, "");
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

class AttachmentFiles : public ::testing::Test {
 protected:
  std::string at(std::string_view name) { return dir.file(name); }
  mirval::testing::TempDir dir;
};

TEST_F(AttachmentFiles, ReadsRegularFilesUpToTheLimit) {
  // The two sized files sit one byte apart around MAX_ATTACHMENT_BYTES, so the limit is inclusive:
  // exact.bin must be read in full and over.bin refused.
  make_sized_file(at("exact.bin"), MAX_ATTACHMENT_BYTES);
  make_sized_file(at("over.bin"), MAX_ATTACHMENT_BYTES + 1);
  write_test_file(at("small.txt"), "hello");
  ASSERT_EQ(::symlink(at("small.txt").c_str(), at("link.txt").c_str()), 0);
  ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0644), 0);
  ASSERT_EQ(::symlink(at("missing").c_str(), at("dangling").c_str()), 0);

  auto exact = read_attachment_bytes(at("exact.bin"));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), MAX_ATTACHMENT_BYTES);
  EXPECT_EQ(read_attachment_bytes(at("small.txt")), "hello");
  // The picker may hand over a link; its target is read.
  EXPECT_EQ(read_attachment_bytes(at("link.txt")), "hello");
  // A FIFO would block the reader, a device could act: neither is opened.
  for (const char* left_out : {"over.bin", "folder", "pipe", "dangling", "missing"}) {
    SCOPED_TRACE(left_out);
    EXPECT_FALSE(read_attachment_bytes(at(left_out)));
  }
  // /dev/zero is a character device outside the temp dir and is refused like the FIFO.
  EXPECT_FALSE(read_attachment_bytes("/dev/zero"));
}

TEST_F(AttachmentFiles, ItemCarriesNameTypeAndBase64) {
  // Four bytes encode to eight base64 characters: the first three give "/9j/", and the lone fourth
  // byte gives "4A" plus two '=' pads. The upper-case .JPG still maps to image/jpeg, and the
  // dumped keys come out in alphabetical order.
  write_test_file(at("Photo.JPG"), std::string("\xFF\xD8\xFF\xE0", 4));
  auto item = read_attachment(at("Photo.JPG"));
  ASSERT_TRUE(item);
  EXPECT_EQ(dump_json(*item), R"({"b64":"/9j/4A==","name":"Photo.JPG","type":"image/jpeg"})");
  // An empty path yields no item rather than an item with empty content.
  EXPECT_FALSE(read_attachment(""));
}

TEST(PathFileName, LastComponent) {
  EXPECT_EQ(path_file_name("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(path_file_name("c.txt"), "c.txt");
  // A trailing slash leaves an empty last component, not the directory's name.
  EXPECT_EQ(path_file_name("/a/b/"), "");
  EXPECT_EQ(path_file_name("/"), "");
}

// The picker's answer goes through the step setup installs.
class AttachBatch : public NativeTest {
 protected:
  AttachBatch() { install_service_file_hooks(app()); }
  std::string at(std::string_view name) { return dir.file(name); }
  mirval::testing::TempDir dir;
};

TEST_F(AttachBatch, OneScriptWithTheFilesThatCouldBeRead) {
  open("main");
  write_test_file(at("README"), "hi");
  write_test_file(at("Photo.JPG"), std::string("\xFF\xD8\xFF", 3));
  make_sized_file(at("big.bin"), MAX_ATTACHMENT_BYTES + 1);
  write_test_file(at("archive.tar.gz"), "gz");
  ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0644), 0);
  // A name that is not UTF-8 reaches the page with U+FFFD.
  write_test_file(at("caf\xE9.txt"), "");
  // Counts the scripts already evaluated in main, so the check below sees exactly what this one
  // call adds.
  const auto before = evals("main").size();

  // Eight paths go in. big.bin is over the cap, missing.txt does not exist, and folder and pipe
  // are not regular files, so four survive, kept in the order given.
  attach_picked_files(app(), "main",
                      {at("README"), at("Photo.JPG"), at("big.bin"), at("missing.txt"),
                       at("folder"), at("pipe"), at("archive.tar.gz"), at("caf\xE9.txt")});

  auto scripts = evals("main");
  ASSERT_EQ(scripts.size(), before + 1);
  // The batch is one call, guarded by a check that window.__mirAttach exists. "hi" encodes to
  // "aGk=" and the three JPEG bytes to "/9j/" with no padding. The empty café file gets an empty
  // b64 and text/plain from its extension, and its 0xE9 byte becomes the three UTF-8 bytes of
  // U+FFFD.
  EXPECT_EQ(scripts.back(),
            "window.__mirAttach&&window.__mirAttach(["
            R"({"b64":"aGk=","name":"README","type":"application/octet-stream"},)"
            R"({"b64":"/9j/","name":"Photo.JPG","type":"image/jpeg"},)"
            R"({"b64":"Z3o=","name":"archive.tar.gz","type":"application/octet-stream"},)"
            "{\"b64\":\"\",\"name\":\"caf\xEF\xBF\xBD.txt\",\"type\":\"text/plain\"}])");
}

TEST_F(AttachBatch, NothingReadableOrNoWindowRunsNoScript) {
  open("main");
  write_test_file(at("a.txt"), "a");
  const auto before = evals("main").size();
  // Neither path can be read, so no script runs at all rather than one with an empty array.
  attach_picked_files(app(), "main", {at("missing"), at("")});
  EXPECT_EQ(evals("main").size(), before);
  // Clearing the recorder leaves only what the next call does, so an empty windows.eval list means
  // the unknown label win-9 got no script.
  platform().recorder.clear();
  attach_picked_files(app(), "win-9", {at("a.txt")});
  EXPECT_TRUE(calls("windows.eval").empty());
}

}  // namespace
}  // namespace mirval::native
