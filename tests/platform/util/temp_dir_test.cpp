// The one temporary-folder helper: where it makes its folders, and that a
// folder goes with everything in it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "util/temp_dir.h"

namespace corvane::util {
namespace {

namespace fs = std::filesystem;

// Sets TMPDIR for one test and puts the previous value back.
class TmpdirSetting {
 public:
  explicit TmpdirSetting(const char* value) {
    if (const char* old = std::getenv("TMPDIR")) previous_ = old;
    if (value == nullptr) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", value, 1);
    }
  }
  ~TmpdirSetting() {
    if (previous_) {
      ::setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> previous_;
};

TEST(TempDir, IsMadeUnderTmpdirAndRemovedWithItsContents) {
  TempDir outer("outer");
  ASSERT_TRUE(outer.ok()) << outer.error().message();
  TmpdirSetting tmpdir(outer.path().c_str());
  fs::path made;
  {
    TempDir dir("corvane-probe");
    ASSERT_TRUE(dir.ok()) << dir.error().message();
    made = dir.path();
    EXPECT_EQ(made.parent_path(), outer.path());
    EXPECT_EQ(made.filename().string().rfind("corvane-probe.", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "others may not look into a test's folder";
    fs::create_directories(dir / "a" / "b");
    std::ofstream(dir / "a" / "b" / "file") << "x";
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST(TempDir, RootIsTmpdirOrElseSlashTmp) {
  const std::pair<const char*, const char*> cases[] = {{nullptr, "/tmp"}, {"", "/tmp"}, {"/var/tmp", "/var/tmp"}};
  for (const auto& [value, root] : cases) {
    TmpdirSetting tmpdir(value);
    EXPECT_EQ(TempRoot(), fs::path(root)) << (value == nullptr ? "unset" : value);
  }
}

TEST(TempDir, AMissingTmpdirIsAnErrorNotAFolderElsewhere) {
  TmpdirSetting tmpdir("/nonexistent/corvane");
  TempDir dir("probe");
  EXPECT_FALSE(dir.ok());
  EXPECT_TRUE(dir.path().empty());
  EXPECT_EQ(dir.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace corvane::util
