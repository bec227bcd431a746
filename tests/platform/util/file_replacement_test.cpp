// The one writer of a whole output file: what stands at the output decides
// whether it is replaced all or nothing beside the final target of its
// links or written to directly, and what mode the result has.
#include "util/file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "util/temp_dir.h"

namespace corvane::util {
namespace {

namespace fs = std::filesystem;

constexpr char kBytes[] = "the new bytes\n";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Put(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), mode);
}

bool IsLink(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Every name under a folder, sorted, its subfolders' entries as "sub/name".
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(entry.path().lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// All a descriptor opened without waiting holds now.
std::string Drain(int fd) {
  std::string got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return got;
  }
}

// The step of Open, Write, Commit that is to fail; kNone: all succeed.
enum class Step { kNone, kOpen, kWrite, kCommit };

struct OutputCase {
  const char* name;
  bool private_file;
  Step fails_at;
  int error;  // the errno the failing step returns
  // Makes what stands at dir/"out" and the folder's other files; returns the
  // check to run once the writer is done (with the result of each step run).
  std::function<std::function<void()>(const fs::path& dir)> prepare;
  bool direct = false;  // written to directly, no temporary file
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class FileReplacementOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(FileReplacementOutput, IsWrittenAsWhatStandsThereAsks) {
  const OutputCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const auto check = c.prepare(dir.path());
  const std::vector<std::string> before = Names(dir.path());
  const std::string out = (dir / "out").string();

  FileReplacement file;
  const int opened = file.Open(out, c.private_file);
  if (c.fails_at == Step::kOpen) {
    EXPECT_EQ(opened, c.error) << std::strerror(opened);
  } else {
    ASSERT_EQ(opened, 0) << std::strerror(opened);
    EXPECT_EQ(file.direct(), c.direct);
    const int wrote = file.Write(kBytes, std::strlen(kBytes));
    if (c.fails_at == Step::kWrite) {
      EXPECT_EQ(wrote, c.error) << std::strerror(wrote);
      file.Abandon();
    } else {
      ASSERT_EQ(wrote, 0) << std::strerror(wrote);
      const int committed = file.Commit();
      EXPECT_EQ(committed, c.fails_at == Step::kCommit ? c.error : 0) << std::strerror(committed);
    }
  }
  if (check) check();
  // No temporary file is left, and a failure changes no name in the folder.
  for (const std::string& name : Names(dir.path()))
    EXPECT_EQ(name.find(".partial"), std::string::npos) << "a temporary file was left: " << name;
  if (c.fails_at != Step::kNone) {
    EXPECT_EQ(Names(dir.path()), before);
  }
}

// The output's bytes and mode once written.
std::function<void()> Holds(const fs::path& path, mode_t mode) {
  return [path, mode] {
    EXPECT_EQ(Slurp(path), kBytes);
    EXPECT_EQ(ModeOf(path) & 07777, mode) << std::oct << (ModeOf(path) & 07777);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FileReplacementOutput,
    ::testing::Values(
        OutputCase{"NewNameGetsTheUmasksMode", false, Step::kNone, 0,
                   [](const fs::path& dir) { return Holds(dir / "out", 0666 & ~Umask()); }},
        OutputCase{"RegularFileKeepsItsOldMode", false, Step::kNone, 0,
                   [](const fs::path& dir) {
                     Put(dir / "out", "old", 0604);
                     return Holds(dir / "out", 0604);
                   }},
        OutputCase{"PrivateFileOverA0644FileIs0600", true, Step::kNone, 0,
                   [](const fs::path& dir) {
                     Put(dir / "out", "old", 0644);
                     return Holds(dir / "out", 0600);
                   }},
        OutputCase{"PrivateNewNameIs0600", true, Step::kNone, 0,
                   [](const fs::path& dir) { return Holds(dir / "out", 0600); }},
        OutputCase{"SymbolicLinkStaysAndItsTargetGetsTheBytes", false, Step::kNone, 0,
                   [](const fs::path& dir) -> std::function<void()> {
                     Put(dir / "target", "old", 0640);
                     fs::create_symlink("target", dir / "out");
                     return [dir] {
                       EXPECT_TRUE(IsLink(dir / "out")) << "the link was replaced by a file";
                       Holds(dir / "target", 0640)();
                     };
                   }},
        OutputCase{
            "ChainOfLinksIntoAnotherFolder", false, Step::kNone, 0,
            [](const fs::path& dir) -> std::function<void()> {
              fs::create_directory(dir / "store");
              Put(dir / "store/target", "old", 0600);
              fs::create_symlink("store/middle", dir / "out");
              fs::create_symlink(dir / "store/target", dir / "store/middle");
              return [dir] {
                EXPECT_TRUE(IsLink(dir / "out"));
                EXPECT_TRUE(IsLink(dir / "store/middle"));
                Holds(dir / "store/target", 0600)();
                EXPECT_EQ(Names(dir), (std::vector<std::string>{"out", "store", "store/middle", "store/target"}));
              };
            }},
        OutputCase{"DanglingLinkGetsItsTargetMade", false, Step::kNone, 0,
                   [](const fs::path& dir) -> std::function<void()> {
                     fs::create_symlink("made", dir / "out");
                     return [dir] {
                       EXPECT_TRUE(IsLink(dir / "out"));
                       Holds(dir / "made", 0666 & ~Umask())();
                     };
                   }},
        OutputCase{"PrivateFileThroughALinkKeepsTheLink", true, Step::kNone, 0,
                   [](const fs::path& dir) -> std::function<void()> {
                     Put(dir / "keys", "old", 0644);
                     fs::create_symlink("keys", dir / "out");
                     return [dir] {
                       EXPECT_TRUE(IsLink(dir / "out"));
                       Holds(dir / "keys", 0600)();
                     };
                   }},
        OutputCase{"HardLinkKeepsItsOldBytesUnderTheOtherName", false, Step::kNone, 0,
                   [](const fs::path& dir) -> std::function<void()> {
                     Put(dir / "out", "old", 0644);
                     fs::create_hard_link(dir / "out", dir / "other");
                     return [dir] {
                       EXPECT_EQ(Slurp(dir / "out"), kBytes);
                       EXPECT_EQ(Slurp(dir / "other"), "old");
                     };
                   }},
        OutputCase{"LinkToTheNullDeviceIsWrittenDirectly", false, Step::kNone, 0,
                   [](const fs::path& dir) -> std::function<void()> {
                     fs::create_symlink("/dev/null", dir / "out");
                     return [dir] {
                       EXPECT_TRUE(IsLink(dir / "out"));
                       EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
                     };
                   },
                   true},
        OutputCase{"NamedPipeIsWrittenToAndStaysAPipe", false, Step::kNone, 0,
                   [](const fs::path& dir) -> std::function<void()> {
                     if (::mkfifo((dir / "out").c_str(), 0600) != 0) {
                       ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
                       return nullptr;
                     }
                     // A reader is there before the writer opens the pipe.
                     const int reader = ::open((dir / "out").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                     return [dir, reader] {
                       EXPECT_TRUE(S_ISFIFO(ModeOf(dir / "out"))) << "the pipe was replaced by a file";
                       EXPECT_EQ(Drain(reader), kBytes);
                       ::close(reader);
                     };
                   },
                   true},
        OutputCase{"FullDeviceRefusesTheBytes", false, Step::kWrite, ENOSPC,
                   [](const fs::path& dir) -> std::function<void()> {
                     fs::create_symlink("/dev/full", dir / "out");
                     return [dir] { EXPECT_TRUE(IsLink(dir / "out")); };
                   },
                   true},
        OutputCase{"FolderIsRefusedAndLeftEmpty", false, Step::kOpen, EISDIR,
                   [](const fs::path& dir) -> std::function<void()> {
                     fs::create_directory(dir / "out");
                     return [dir] { EXPECT_TRUE(fs::is_empty(dir / "out")); };
                   }},
        OutputCase{"MissingFolderIsToldWhenClaimed", false, Step::kOpen, ENOENT,
                   [](const fs::path& dir) -> std::function<void()> {
                     fs::create_symlink("no-folder/out", dir / "out");
                     return nullptr;
                   }},
        OutputCase{"LinksThatNeverEndAreALoop", false, Step::kOpen, ELOOP,
                   [](const fs::path& dir) -> std::function<void()> {
                     fs::create_symlink("other", dir / "out");
                     fs::create_symlink("out", dir / "other");
                     return nullptr;
                   }}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// Bytes written but never committed leave the old file as it was.
TEST(FileReplacement, AnOutputNotCommittedLeavesTheOldFile) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  Put(dir / "out", "old", 0644);
  {
    FileReplacement file;
    ASSERT_EQ(file.Open((dir / "out").string()), 0);
    EXPECT_FALSE(file.direct());
    EXPECT_EQ(file.Write(kBytes, std::strlen(kBytes)), 0);
    EXPECT_EQ(Slurp(dir / "out"), "old") << "the output changed before it was committed";
  }
  EXPECT_EQ(Slurp(dir / "out"), "old");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"out"}));
}

// The temporary file sits beside the final target, so the rename never
// crosses a file system, and it is hidden while the bytes are coming.
TEST(FileReplacement, TheClaimedFileIsHiddenBesideTheFinalTarget) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  fs::create_directory(dir / "store");
  fs::create_symlink("store/target", dir / "out");
  FileReplacement file;
  ASSERT_EQ(file.Open((dir / "out").string()), 0);
  EXPECT_EQ(file.target(), (dir / "store/target").string());
  const std::vector<std::string> names = Names(dir / "store");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind(".target.partial", 0), 0u) << names[0];
  ASSERT_EQ(file.Commit(), 0);
  EXPECT_EQ(Names(dir / "store"), (std::vector<std::string>{"target"}));
  EXPECT_EQ(Slurp(dir / "store/target"), "");
}

// A replaced file keeps its owner and group where the process may set them.
TEST(FileReplacement, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  Put(dir / "out", "old", 0640);
  ASSERT_EQ(::chown((dir / "out").c_str(), 65534, 65534), 0) << std::strerror(errno);
  ASSERT_EQ(ReplaceFile((dir / "out").string(), kBytes), 0);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Slurp(dir / "out"), kBytes);
}

// A private file is 0600 even when the umask would take its owner's bits.
TEST(FileReplacement, APrivateFileIsReadableByItsOwnerWhateverTheUmask) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const mode_t old_mask = ::umask(0700);
  const int result = ReplaceFile((dir / "keys").string(), kBytes, true);
  ::umask(old_mask);
  ASSERT_EQ(result, 0) << std::strerror(result);
  EXPECT_EQ(ModeOf(dir / "keys") & 07777, 0600u);
}

}  // namespace
}  // namespace corvane::util
