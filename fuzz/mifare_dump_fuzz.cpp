// A dump, a dictionary or a key file is outside input: any bytes either read
// or are refused with a DumpError, never crash or throw anything else. What
// reads is written again and reads back to the same dump, in its own form
// and in the others.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "carddata/mifare_dump.h"
#include "carddata/mifare_keys.h"

namespace cd = corvane::carddata;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void RoundTrip(const std::string& bytes, cd::DumpFormat format) {
  cd::MifareDump dump;
  try {
    dump = cd::ReadDump(bytes, format, "fuzz");
  } catch (const cd::DumpError&) {
    return;
  }
  Check(dump.blocks.size() == 64 || dump.blocks.size() == 256);
  Check(dump.keys.size() == dump.SectorCount());
  const std::string written = cd::WriteDump(dump, format);
  const cd::MifareDump again = cd::ReadDump(written, format, "again");
  Check(cd::WriteDump(again, format) == written);
  if (format == cd::DumpFormat::kJson) {
    Check(again == dump);
  } else {
    Check(again.blocks == dump.blocks && again.keys == dump.keys);
  }
  // Another form keeps the blocks; binary writes an unread block as zeros.
  for (cd::DumpFormat other : {cd::DumpFormat::kEmulator, cd::DumpFormat::kJson})
    Check(cd::ReadDump(cd::WriteDump(dump, other), other, "other").blocks == dump.blocks);
  const cd::MifareDump binary =
      cd::ReadDump(cd::WriteDump(dump, cd::DumpFormat::kBinary), cd::DumpFormat::kBinary, "b");
  for (size_t b = 0; b < dump.blocks.size(); ++b) Check(binary.blocks[b] == dump.blocks[b].value_or(cd::Block{}));
  Check(cd::BlockList(cd::MissingBlocks(dump)).size() < 4 * 256 + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (cd::DumpFormat format : {cd::DumpFormat::kBinary, cd::DumpFormat::kEmulator, cd::DumpFormat::kJson})
    RoundTrip(bytes, format);

  try {
    std::vector<cd::Key> keys;
    cd::AddDictionary(keys, bytes, "fuzz.dic");
    for (size_t i = 0; i < keys.size(); ++i)
      for (size_t j = i + 1; j < keys.size(); ++j) Check(keys[i] != keys[j]);
  } catch (const cd::DumpError&) {
  }

  try {
    const cd::KeyFile file = cd::ReadKeyFile(bytes, "fuzz.json");
    Check(file.keys.size() == 16 || file.keys.size() == 40);
    const cd::KeyFile again = cd::ReadKeyFile(cd::WriteKeyFile(file), "again");
    Check(again.uid == file.uid && again.keys == file.keys);
  } catch (const cd::DumpError&) {
  }
  return 0;
}
