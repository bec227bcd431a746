#include "carddata/mifare_keys.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/temp_dir.h"

namespace corvane::carddata {
namespace {

using ::testing::HasSubstr;

const std::string kFixtures = CORVANE_CARDDATA_FIXTURES;

Key K(const std::string& hex) {
  Key k{};
  for (size_t i = 0; i < 6; ++i) k[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return k;
}

std::vector<Key> Keys(std::initializer_list<const char*> hex) {
  std::vector<Key> keys;
  for (const char* h : hex) keys.push_back(K(h));
  return keys;
}

TEST(Dictionary, FileInOrderCommentsAndDuplicatesOnce) {
  std::vector<Key> keys;
  AddDictionaryFile(keys, kFixtures + "/keys.dic");
  EXPECT_EQ(keys,
            Keys({"FFFFFFFFFFFF", "A0A1A2A3A4A5", "D3F7D3F7D3F7", "000000000000", "B0B1B2B3B4B5", "4D3A99C351DD"}));
}

TEST(Dictionary, LaterFilesAddOnlyNewKeys) {
  std::vector<Key> keys;
  AddDictionary(keys, "a0a1a2a3a4a5\r\n112233445566\r\n", "first.dic");
  AddDictionary(keys, "# second\n112233445566\nFFFFFFFFFFFF\nA0A1A2A3A4A5", "second.dic");
  EXPECT_EQ(keys, Keys({"A0A1A2A3A4A5", "112233445566", "FFFFFFFFFFFF"}));
}

TEST(Dictionary, NothingButCommentsAndBlanks) {
  std::vector<Key> keys;
  AddDictionary(keys, "\n# one\n\t\n   # two\r\n", "empty.dic");
  AddDictionary(keys, "", "nothing.dic");
  EXPECT_TRUE(keys.empty());
}

struct BadLine {
  const char* name;
  std::string text;
  std::vector<std::string> message;
};

void PrintTo(const BadLine& b, std::ostream* os) { *os << b.name; }

class BadDictionaryTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadDictionaryTest, NamesTheFileAndLine) {
  std::vector<Key> keys;
  try {
    AddDictionary(keys, GetParam().text, "keys/my.dic");
    FAIL() << "read without complaint";
  } catch (const DumpError& e) {
    EXPECT_THAT(e.what(), HasSubstr("keys/my.dic: line "));
    for (const auto& part : GetParam().message) EXPECT_THAT(e.what(), HasSubstr(part));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDictionaryTest,
                         ::testing::ValuesIn(std::vector<BadLine>{
                             {"ElevenDigits", "FFFFFFFFFFFF\nFFFFFFFFFFF\n", {"line 2", "11 hex digits"}},
                             {"ThirteenDigits", "# x\n\nFFFFFFFFFFFFF\n", {"line 3", "13 hex digits"}},
                             {"NotHex", "FFFFFFFFFFFG", {"line 1", "column 12", "'G' is not a hex digit"}},
                             {"SpacedBytes", "  FF FF FF FF FF FF", {"line 1", "column 5"}},
                             {"TwoKeysOnALine", "FFFFFFFFFFFF 000000000000", {"column 13"}},
                             {"TextAfterTheKey", "FFFFFFFFFFFF default", {"column 13", "' ' is not a hex digit"}},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dictionary, AFileThatCannotBeReadNamesItsPath) {
  std::vector<Key> keys;
  try {
    AddDictionaryFile(keys, "/nonexistent/keys.dic");
    FAIL();
  } catch (const DumpError& e) {
    EXPECT_THAT(e.what(), HasSubstr("/nonexistent/keys.dic"));
    EXPECT_THAT(e.what(), HasSubstr("No such file"));
  }
}

KeyFile SomeKeys(size_t sectors) {
  KeyFile file;
  file.uid = {0x1E, 0x5A, 0x7C, 0x93};
  file.keys.resize(sectors);
  file.keys[0] = {K("A0A1A2A3A4A5"), K("B0B1B2B3B4B5")};
  file.keys[1] = {K("FFFFFFFFFFFF"), std::nullopt};
  file.keys[sectors - 1] = {std::nullopt, K("0123456789AB")};
  return file;
}

TEST(KeyFiles, RoundTripWithMode0600) {
  util::TempDir dir;
  ASSERT_TRUE(dir.ok());
  for (size_t sectors : {16u, 40u}) {
    const std::string path = (dir / ("keys-" + std::to_string(sectors) + ".json")).string();
    std::ofstream(path) << "old";
    ::chmod(path.c_str(), 0644);
    const KeyFile file = SomeKeys(sectors);
    WriteKeyFileAt(path, file);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const KeyFile again = ReadKeyFileAt(path);
    EXPECT_EQ(again.uid, file.uid);
    EXPECT_EQ(again.keys, file.keys) << sectors;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(KeyFiles, NullsForKeysNotFound) {
  const std::string text = WriteKeyFile(SomeKeys(16));
  EXPECT_THAT(text, HasSubstr("\"FileType\": \"mfkeys\""));
  EXPECT_THAT(text, HasSubstr("\"KeyB\": null"));
  EXPECT_THAT(text, HasSubstr("\"UID\": \"1E5A7C93\""));
}

TEST(KeyFiles, AJsonDumpIsReadForItsSectorKeys) {
  const KeyFile file = ReadKeyFileAt(kFixtures + "/card-4k.json");
  EXPECT_EQ(file.uid, (std::vector<uint8_t>{0x04, 0xD1, 0x2E, 0x8A}));
  ASSERT_EQ(file.keys.size(), 40u);
  EXPECT_EQ(file.keys[32].a, K("0123456789AB"));
  EXPECT_EQ(file.keys[39].b, K("0F0E0D0C0B0A"));
  // The file lists no keys for sector 5: none are known.
  EXPECT_EQ(file.keys[5], SectorKeys{});
}

TEST(KeyFiles, WrittenNowhereNamesThePath) {
  try {
    WriteKeyFileAt("/nonexistent/keys.json", SomeKeys(16));
    FAIL();
  } catch (const DumpError& e) {
    EXPECT_THAT(e.what(), HasSubstr("/nonexistent/keys.json"));
    EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
  }
}

class BadKeyFileTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadKeyFileTest, IsRefused) {
  try {
    ReadKeyFile(GetParam().text, "found.json");
    FAIL() << "read without complaint";
  } catch (const DumpError& e) {
    EXPECT_THAT(e.what(), HasSubstr("found.json: "));
    for (const auto& part : GetParam().message) EXPECT_THAT(e.what(), HasSubstr(part));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadKeyFileTest,
    ::testing::ValuesIn(std::vector<BadLine>{
        {"NotJson", "{\"FileType\": ", {"not JSON", "line 1"}},
        {"NoFileType", R"({"SectorKeys": {}})", {"no FileType"}},
        {"OtherFileType", R"({"FileType": "mfu", "SectorKeys": {}})", {"FileType \"mfu\""}},
        {"NoSectorKeys", R"({"FileType": "mfkeys"})", {"no \"SectorKeys\""}},
        {"ShortKey", R"({"FileType": "mfkeys", "SectorKeys": {"3": {"KeyA": "FFFF"}}})", {"sector 3: KeyA", "6 bytes"}},
        {"KeyNotText", R"({"FileType": "mfkeys", "SectorKeys": {"0": {"KeyB": 7}}})", {"sector 0: KeyB"}},
        {"SectorPastA4KCard",
         R"({"FileType": "mfkeys", "SectorKeys": {"40": {"KeyA": null}}})",
         {"sector 40", "no such sector"}},
        {"SectorNotANumber", R"({"FileType": "mfkeys", "SectorKeys": {"one": {}}})", {"\"one\" is not a sector"}},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::carddata
