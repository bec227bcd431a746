// corvane mifare dump, restore, diff and keys: the whole card at once, read
// into the dump forms other tools read (or printed), written back from them,
// compared with them, and the keys of its sectors found from dictionaries.
#include <string.h>

#include <algorithm>
#include <exception>
#include <iostream>

#include "carddata/mifare_dump.h"
#include "carddata/mifare_keys.h"
#include "cli/hex_text.h"
#include "cli/json_output.h"
#include "cli/mifare_card.h"
#include "cli/mifare_command.h"
#include "cli/mifare_format.h"
#include "cli/reader_session.h"
#include "cli/scan_json.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

namespace cd = corvane::carddata;

// "sector 3", "sectors 0 to 14".
std::string SectorList(const std::vector<size_t>& sectors) {
  return (sectors.size() == 1 ? "sector " : "sectors ") + cd::BlockList(sectors);
}
// "block 3", "blocks 60 to 63".
std::string BlockWords(const std::vector<size_t>& blocks) {
  return (blocks.size() == 1 ? "block " : "blocks ") + cd::BlockList(blocks);
}

Json NumberArray(const std::vector<size_t>& numbers) {
  Json list = Json::array();
  for (size_t n : numbers) list.push_back(n);
  return list;
}

bool AllZero(const uint8_t* bytes, size_t count) {
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
}

// --format, or none to go by the file's name.
std::optional<Failure> FormatOption(const MifareOptions& o, std::optional<cd::DumpFormat>& format) {
  if (!o.format) return std::nullopt;
  format = cd::FormatFromOption(*o.format);
  if (!format) return Failure{kExitUsage, "--format " + *o.format + ": expected mfd, bin, eml or json"};
  return std::nullopt;
}

// One sector as the dump read it.
struct SectorRead {
  int sector = 0;
  bool opened = false;
  bool no_key = false;              // the key file knows no key of it
  std::optional<uint16_t> refusal;  // the first opening's status word, when none opened it
  std::string tried;                // the keys that did not open it
  std::vector<uint8_t> status;      // per data block: 0 read, else its entry's status byte
  std::vector<cd::Block> data;      // per data block
  Trailer trailer;                  // as the card shows it
  cd::SectorKeys keys;              // the keys known: those that opened it, key B where the card shows it
  bool through_slot = false;        // opened through a reader key slot, its key not known here

  bool all_read() const {
    return std::all_of(status.begin(), status.end(), [](uint8_t s) { return s == 0; }) && trailer.read;
  }
  ~SectorRead() {
    explicit_bzero(trailer.record.data(), trailer.record.size());
    if (keys.a) Wipe(*keys.a);
    if (keys.b) Wipe(*keys.b);
  }
  SectorRead() = default;
  SectorRead(const SectorRead&) = default;
  SectorRead& operator=(const SectorRead&) = default;
};

// Reads the data blocks of the open sector that are not read yet into read.
std::optional<Failure> ReadMissingBlocks(SectorRead& read, bool first_try) {
  const int blocks = DataBlocksOf(read.sector);
  std::vector<uint8_t> entries(CV_MIFARE_READ_ENTRY_SIZE * static_cast<size_t>(blocks));
  uint16_t status = 0;
  const auto take = [&](int k, const uint8_t* entry) {
    if (entry[0] == 0) std::copy(entry + 1, entry + 17, read.data[static_cast<size_t>(k)].begin());
    read.status[static_cast<size_t>(k)] = entry[0];
  };
  if (first_try) {
    const int32_t result = CV_MIFARE_ReadData(static_cast<uint32_t>(blocks - 1), static_cast<int32_t>(entries.size()),
                                              entries.data(), &status);
    if (result < 0) return CallFailed("reading sector " + std::to_string(read.sector), result);
    for (int k = 0; k < blocks; ++k) take(k, entries.data() + CV_MIFARE_READ_ENTRY_SIZE * k);
    return std::nullopt;
  }
  for (int k = 0; k < blocks; ++k) {
    if (read.status[static_cast<size_t>(k)] == 0) continue;
    const int32_t result =
        CV_MIFARE_ReadData(static_cast<uint32_t>(k << 4 | k), CV_MIFARE_READ_ENTRY_SIZE, entries.data(), &status);
    if (result < 0) return CallFailed("reading sector " + std::to_string(read.sector), result);
    if (entries[0] == 0) take(k, entries.data());
  }
  return std::nullopt;
}

// Opens the sector with each of its keys in turn (each key that opens it is
// then known) and reads what the keys before left unread.
std::optional<Failure> ReadSector(SectorOpener& opener, const Card& card, int sector, SectorRead& read) {
  read.sector = sector;
  const auto blocks = static_cast<size_t>(DataBlocksOf(sector));
  read.data.assign(blocks, cd::Block{});
  read.status.assign(blocks, 0xFF);
  const std::vector<KeyChoice> choices = opener.ChoicesFor(sector);
  if (choices.empty()) read.no_key = true;
  for (const KeyChoice& choice : choices) {
    std::optional<uint16_t> refused;
    if (auto f = opener.Open(card, sector, choice, refused)) return f;
    if (refused) {
      if (!read.refusal) read.refusal = refused;
      read.tried += (read.tried.empty() ? "" : " or ") + opener.NameOf(choice);
      continue;
    }
    const bool first_try = !read.opened;
    read.opened = true;
    if (choice.key)
      (choice.key_b ? read.keys.b : read.keys.a) = choice.key;
    else
      read.through_slot = true;
    if (read.all_read()) continue;  // opened to know the key, nothing left to read
    if (auto f = ReadMissingBlocks(read, first_try)) return f;
    if (!read.trailer.read) {
      Trailer trailer;
      if (auto f = ReadTrailer(trailer)) return f;
      if (trailer.read || first_try) read.trailer = trailer;
    }
  }
  // A key B that the access conditions let the card show is known too.
  if (read.trailer.read && !read.keys.b && KeyBReadable(read.trailer.values()[3])) {
    cd::Key b;
    std::copy(read.trailer.record.begin(), read.trailer.record.begin() + 6, b.begin());
    read.keys.b = b;
  }
  return std::nullopt;
}

// The card found and read, sector by sector.
struct CardRead {
  Card card;
  std::vector<SectorRead> sectors;  // those read, in order
  cd::MifareDump dump;              // what was read; keys as known
};

// The card as a dump: the blocks read, the keys known (written into the
// trailers when keys_into_trailers).
void ToDump(CardRead& read, bool keys_into_trailers) {
  read.dump = cd::EmptyDump(static_cast<size_t>(read.card.blocks()));
  read.dump.uid = read.card.uid();
  read.dump.atqa.assign(read.card.atqa.begin(), read.card.atqa.end());
  read.dump.sak = read.card.sak;
  read.dump.keys.assign(static_cast<size_t>(read.card.sectors), cd::SectorKeys{});
  for (const SectorRead& s : read.sectors) {
    if (!s.opened) continue;
    const auto first = static_cast<size_t>(FirstBlockOf(s.sector));
    for (size_t k = 0; k < s.data.size(); ++k)
      if (s.status[k] == 0) read.dump.blocks[first + k] = s.data[k];
    if (s.trailer.read) read.dump.blocks[first + s.data.size()] = TrailerBytes(s.trailer);
    read.dump.keys[static_cast<size_t>(s.sector)] = s.keys;
  }
  if (keys_into_trailers) cd::WriteKnownKeysIntoTrailers(read.dump);
}

// What a verb that reads the whole card does first: the reader, the card,
// the key file checked against it.
std::optional<Failure> StartReading(MifareSession& session, SectorOpener& opener, const MifareOptions& o, Card& card) {
  if (auto f = session.Open(o.port)) return f;
  if (auto f = FindCard(card)) return f;
  return opener.CheckCard(card);
}

// Reads the sectors from first to last; a stop signal ends it between two.
std::optional<Failure> ReadSectors(SectorOpener& opener, CardRead& read, int first, int last) {
  ProgressLine progress;
  for (int sector = first; sector <= last; ++sector) {
    if (StopSignal() != 0) return Failure{kExitFailure, "the dump was stopped"};
    progress.Show("reading sector " + std::to_string(sector) + " of " + std::to_string(first) + "-" +
                  std::to_string(last));
    read.sectors.emplace_back();
    if (auto f = ReadSector(opener, read.card, sector, read.sectors.back())) return f;
  }
  return std::nullopt;
}

// The dump as text and as the document, as it has always been printed.
struct DumpShown {
  std::string text;
  Json document;
};

DumpShown ShowDump(const CardRead& read, const SectorOpener& opener) {
  const Card& card = read.card;
  DumpShown shown;
  std::string& out = shown.text;
  out = std::string(CardNameForSak(card.sak)) + ", UID " + HexBytes(card.serial.data(), 4) + ", SAK " + Hex2(card.sak) +
        ", " + opener.Description() + "\n";
  shown.document = CardJson(card, opener);
  Json sectors = Json::array();
  for (const SectorRead& r : read.sectors) {
    const int sector = r.sector, first = FirstBlockOf(sector), blocks = DataBlocksOf(sector);
    out += "sector " + std::to_string(sector) + " (blocks " + std::to_string(first) + "-" +
           std::to_string(first + blocks) + ")";
    Json s = {{"sector", sector}, {"first_block", first}};
    if (!r.opened) {
      s["opened"] = false;
      if (r.no_key) {
        out += ": not opened: " + opener.keys_path() + " has no key of it\n";
      } else {
        out += ": not opened with " + r.tried + ", status " + StatusWords(*r.refusal) + "\n";
        s["status"] = StatusJson(*r.refusal);
      }
      sectors.push_back(s);
      continue;
    }
    out += "\n";
    s["opened"] = true;
    Json b = Json::array();
    for (int k = 0; k < blocks; ++k) {
      const auto at = static_cast<size_t>(k);
      out += BlockLabel(first + k);
      Json block = {{"block", first + k}};
      if (r.status[at] != 0) {
        out += "unreadable, status byte " + StatusByteWords(r.status[at]) + "\n";
        block["status"] = StatusJson(r.status[at]);
        b.push_back(block);
        continue;
      }
      out += HexWithAscii(r.data[at].data(), 16);
      block["data"] = HexBytes(r.data[at].data(), 16, "");
      if (r.trailer.read) {
        const uint8_t value = ValueOfBlock(r.trailer.values(), sector, k);
        out += "  " + DataAccessWords(value);
        block["access"] = AccessJson(value, false);
      }
      out += "\n";
      b.push_back(block);
    }
    s["blocks"] = b;
    out += BlockLabel(first + blocks);
    if (!r.trailer.read) {
      out += "trailer unreadable, status " + StatusWords(r.trailer.status) + "\n";
      s["trailer"] = {{"block", first + blocks}, {"status", StatusJson(r.trailer.status)}};
      sectors.push_back(s);
      continue;
    }
    const auto bytes = TrailerBytes(r.trailer);
    out += HexWithAscii(bytes.data(), bytes.size()) + "  trailer " + TrailerAccessWords(r.trailer.values()[3]) + "\n";
    s["trailer"] = {{"block", first + blocks},
                    {"data", HexBytes(bytes.data(), bytes.size(), "")},
                    {"access", AccessJson(r.trailer.values()[3], true)}};
    sectors.push_back(s);
  }
  shown.document["sectors"] = sectors;
  return shown;
}

// The blocks of sectors first to last that were not read.
std::vector<size_t> MissingIn(const CardRead& read) {
  std::vector<size_t> missing;
  for (const SectorRead& s : read.sectors) {
    const auto first = static_cast<size_t>(FirstBlockOf(s.sector));
    for (size_t k = 0; k < s.status.size(); ++k)
      if (!s.opened || s.status[k] != 0) missing.push_back(first + k);
    if (!s.opened || !s.trailer.read) missing.push_back(first + s.status.size());
  }
  return missing;
}

std::vector<size_t> UnopenedSectors(const CardRead& read) {
  std::vector<size_t> sectors;
  for (const SectorRead& s : read.sectors)
    if (!s.opened) sectors.push_back(static_cast<size_t>(s.sector));
  return sectors;
}

// "the dump is incomplete: blocks 60 to 63 were not read (sector 15 did not open)".
std::string IncompleteWords(const CardRead& read, const std::vector<size_t>& missing) {
  std::string words =
      "the dump is incomplete: " + BlockWords(missing) + (missing.size() == 1 ? " was" : " were") + " not read";
  const auto unopened = UnopenedSectors(read);
  if (!unopened.empty()) words += " (" + SectorList(unopened) + " did not open)";
  return words;
}

// dump --output: the file in the form asked for.
MifareOutcome WriteDumpFile(const MifareOptions& o, CardRead& read, const SectorOpener& opener, cd::DumpFormat format) {
  ToDump(read, true);
  const std::vector<size_t> missing = cd::MissingBlocks(read.dump);
  const std::vector<size_t> missing_asked = MissingIn(read);
  const Card& card = read.card;
  Json document = CardJson(card, opener);
  document["output"] = *o.output;
  document["format"] = cd::FormatName(format);
  document["block_count"] = read.dump.blocks.size();
  document["blocks_read"] = read.dump.blocks.size() - missing.size();
  document["missing_blocks"] = NumberArray(missing);
  if (!missing.empty() && format != cd::DumpFormat::kJson && !o.partial) {
    std::string why = missing_asked.empty() ? BlockWords(missing) + " are outside the sectors asked for"
                                            : IncompleteWords(read, missing_asked);
    MifareOutcome outcome = Fail(kExitIncomplete, *o.output + " not written: " + why + "; give --partial to write " +
                                                      (missing.size() == 1 ? "it" : "them") + " as zeros");
    if (o.json) outcome.out = Document(document);
    return outcome;
  }
  // Sectors whose keys the dump holds as the card shows them.
  std::vector<size_t> unknown_a, unknown_b;
  for (const SectorRead& s : read.sectors) {
    if (!s.opened || !s.trailer.read) continue;
    if (!s.keys.a) unknown_a.push_back(static_cast<size_t>(s.sector));
    if (!s.keys.b) unknown_b.push_back(static_cast<size_t>(s.sector));
  }
  bool holds_keys = false;
  for (const cd::SectorKeys& k : read.dump.keys) holds_keys = holds_keys || k.a || k.b;
  try {
    cd::WriteFileAtomically(*o.output, cd::WriteDump(read.dump, format), holds_keys);
  } catch (const std::exception& e) {
    return Fail(kExitFailure, e.what());
  }
  document["unknown_keys"] = {{"key_a", NumberArray(unknown_a)}, {"key_b", NumberArray(unknown_b)}};
  std::string text = "wrote " + *o.output + " (" + cd::FormatName(format) + "): " + CardNameForSak(card.sak) +
                     ", UID " + HexBytes(card.serial.data(), 4) + ", " +
                     std::to_string(read.dump.blocks.size() - missing.size()) + " of " +
                     std::to_string(read.dump.blocks.size()) + " blocks read\n";
  std::string notes;
  const auto note = [&](const std::string& line) { notes += (notes.empty() ? "" : "\ncorvane: ") + line; };
  if (!unknown_a.empty())
    note(SectorList(unknown_a) + ": key A is not known (" +
         (opener.with_keys() ? "not in " + *o.keys : std::string("opened through a reader key slot")) +
         "); the dump holds it as the card returns it, zeros");
  if (!unknown_b.empty())
    note(SectorList(unknown_b) +
         ": key B is hidden by the access conditions and not known; the dump holds it as "
         "zeros");
  MifareOutcome outcome{kExitSuccess, o.json ? Document(document) : text, {}};
  if (!missing_asked.empty()) {
    outcome.exit_status = kExitIncomplete;
    outcome.error = "corvane: " + IncompleteWords(read, missing_asked);
  }
  // With --json the document says which keys are not known; the text says
  // it on standard error.
  if (!o.json && !notes.empty())
    outcome.error = "corvane: " + notes + (outcome.error.empty() ? "" : "\n" + outcome.error);
  return outcome;
}

// A dump file read for restore and diff; a file that is no dump is a
// failure naming it, the block or line, and what is wrong.
std::optional<Failure> ReadDumpOption(const MifareOptions& o, cd::MifareDump& dump) {
  std::optional<cd::DumpFormat> format;
  if (auto f = FormatOption(o, format)) return f;
  try {
    dump = cd::ReadDumpFile(o.file, format);
  } catch (const std::exception& e) {
    return Failure{kExitFailure, e.what()};
  }
  return std::nullopt;
}

// The card and the file hold the same number of blocks.
std::optional<Failure> SameSize(const cd::MifareDump& dump, const Card& card, const std::string& path) {
  if (dump.blocks.size() == static_cast<size_t>(card.blocks())) return std::nullopt;
  return Failure{kExitFailure, path + " holds the " + std::to_string(dump.blocks.size()) +
                                   " blocks of a MIFARE Classic " + (dump.blocks.size() == 256 ? "4K" : "1K") +
                                   " card; the card on the reader is a " + CardNameForSak(card.sak) + " card of " +
                                   std::to_string(card.blocks()) + " blocks"};
}

bool KeyKnown(const cd::MifareDump& dump, size_t sector, bool key_b) {
  if (sector >= dump.keys.size()) return false;
  return (key_b ? dump.keys[sector].b : dump.keys[sector].a).has_value();
}

// Why the trailers of the file would be unsafe to write: access values that
// leave the sector unreadable or locked (as trailer set judges them), and
// keys of zeros (how a card shows a key it hides: the file may not know
// it). Access bytes that contradict their copies are never written.
std::optional<Failure> JudgeTrailers(const MifareOptions& o, const cd::MifareDump& dump, const SectorOpener& opener,
                                     std::vector<size_t>& sectors) {
  // Each danger once, with the sectors it is about.
  std::vector<std::pair<std::string, std::vector<size_t>>> dangers;
  const auto danger = [&](const std::string& what, size_t sector) {
    auto it = std::find_if(dangers.begin(), dangers.end(), [&](const auto& d) { return d.first == what; });
    if (it == dangers.end()) it = dangers.insert(dangers.end(), {what, {}});
    it->second.push_back(sector);
  };
  for (size_t sector = 0; sector < dump.SectorCount(); ++sector) {
    const size_t t = cd::TrailerOf(sector);
    if (!dump.blocks[t]) continue;
    const cd::Block& bytes = *dump.blocks[t];
    const auto values = AccessValuesOf(bytes.data() + 6);
    if (!values)
      return Failure{kExitFailure, o.file + ": block " + std::to_string(t) + ": access bytes " +
                                       HexBytes(bytes.data() + 6, 3) +
                                       " contradict their inverted copies; a card refuses such a trailer"};
    const auto choices = opener.ChoicesFor(static_cast<int>(sector));
    const bool key_b = !choices.empty() && choices.front().key_b;
    for (const std::string& d : AccessDangers(*values, key_b)) danger(d, sector);
    for (const bool b : {false, true}) {
      if (AllZero(bytes.data() + (b ? 10 : 0), 6))
        danger(std::string(b ? "key B" : "key A") +
                   " is all zeros, as a card shows a key it hides: the file may "
                   "not know it",
               sector);
    }
    sectors.push_back(sector);
  }
  if (!dangers.empty() && !o.force) {
    std::string message = "the trailers of " + o.file + " refused:";
    for (const auto& [what, sectors_of] : dangers) message += "\n  " + SectorList(sectors_of) + ": " + what;
    return Failure{kExitUsage, message + "\ngive --force to write them anyway"};
  }
  return std::nullopt;
}

// What restore did with each block.
struct RestoreTally {
  std::vector<size_t> written, unchanged, manufacturer, trailers, not_in_file;
  std::vector<std::pair<size_t, std::string>> failed;
  std::vector<std::optional<uint16_t>> failed_status;

  void Fail(size_t block, std::string why, std::optional<uint16_t> status = std::nullopt) {
    failed.emplace_back(block, std::move(why));
    failed_status.push_back(status);
  }
};

// Restores one sector: its data blocks, then (with --trailers) its trailer.
class SectorRestore {
 public:
  SectorRestore(SectorOpener& opener, const Card& card, int sector, RestoreTally& tally)
      : opener_(opener), card_(card), sector_(sector), tally_(tally), choices_(opener.ChoicesFor(sector)) {}

  // Opens the sector with its first key that works; false (the blocks told
  // as failed) when none does.
  std::optional<Failure> Open(const std::vector<size_t>& blocks, bool& opened) {
    std::optional<uint16_t> refused;
    std::string tried;
    for (; at_ < choices_.size(); ++at_) {
      if (auto f = opener_.Open(card_, sector_, choices_[at_], refused)) return f;
      if (!refused) {
        opened = open_ = true;
        return std::nullopt;
      }
      tried += (tried.empty() ? "" : " or ") + opener_.NameOf(choices_[at_]);
    }
    opened = false;
    const std::string why = choices_.empty() ? opener_.keys_path() + " has no key of sector " + std::to_string(sector_)
                                             : "sector " + std::to_string(sector_) + " did not open with " + tried +
                                                   ": status " + StatusWords(*refused);
    for (size_t b : blocks) tally_.Fail(b, why, refused);
    return std::nullopt;
  }

  // Writes one data block unless it already holds the file's bytes, then
  // reads it back. A refusal tries the sector's next key.
  std::optional<Failure> DataBlock(size_t block, const cd::Block& want) {
    const auto k = static_cast<uint32_t>(block - static_cast<size_t>(FirstBlockOf(sector_)));
    const uint32_t range = k << 4 | k;
    uint8_t entry[CV_MIFARE_READ_ENTRY_SIZE] = {};
    uint16_t status = 0;
    int32_t r = CV_MIFARE_ReadData(range, sizeof entry, entry, &status);
    if (r < 0) return CallFailed("reading block " + std::to_string(block), r);
    if (entry[0] == 0 && std::equal(want.begin(), want.end(), entry + 1)) {
      tally_.unchanged.push_back(block);
      return std::nullopt;
    }
    uint8_t result = 0;
    r = CV_MIFARE_WriteData(range, 16, want.data(), 1, &result, &status);
    if (r < 0) return CallFailed("writing block " + std::to_string(block), r);
    // Refused by the access conditions: the sector's other keys may write it.
    // A refused command leaves the card needing a new authentication.
    const size_t first_key = at_;
    for (size_t tries = 1; result != 0 && tries <= choices_.size(); ++tries) {
      const bool other = result == kAccessDenied && tries < choices_.size();
      at_ = other ? (first_key + tries) % choices_.size() : first_key;
      if (auto f = Reopen()) return f;
      if (!other || !open_) break;
      r = CV_MIFARE_WriteData(range, 16, want.data(), 1, &result, &status);
      if (r < 0) return CallFailed("writing block " + std::to_string(block), r);
    }
    if (result != 0) {
      tally_.Fail(block, "the card refused the write: status byte " + StatusByteWords(result), result);
      if (at_ != first_key && open_) {
        at_ = first_key;
        if (auto f = Reopen()) return f;
      }
      return std::nullopt;
    }
    r = CV_MIFARE_ReadData(range, sizeof entry, entry, &status);
    if (r < 0) return CallFailed("reading block " + std::to_string(block) + " back", r);
    if (entry[0] != 0)
      tally_.Fail(block, "written, but reading it back was refused: status byte " + StatusByteWords(entry[0]),
                  entry[0]);
    else if (!std::equal(want.begin(), want.end(), entry + 1))
      tally_.Fail(block, "written, but it reads back as " + HexBytes(entry + 1, 16));
    else
      tally_.written.push_back(block);
    return std::nullopt;
  }

  // Writes the trailer from the file's bytes and reads it back: the access
  // conditions and the general purpose byte, and key B where they show it.
  std::optional<Failure> TrailerBlock(size_t block, const cd::Block& want) {
    const auto values = AccessValuesOf(want.data() + 6);  // judged before
    std::array<uint8_t, CV_MIFARE_TRAILER_RECORD_SIZE> record{};
    std::copy(want.begin() + 10, want.end(), record.begin());
    record[6] = want[9];
    std::copy(values->begin(), values->end(), record.begin() + 7);
    std::copy(want.begin(), want.begin() + 6, record.begin() + 11);
    uint16_t status = 0;
    const int32_t r = CV_MIFARE_SetTrailer(CV_MIFARE_TRAILER_RECORD_SIZE, record.data(), &status);
    explicit_bzero(record.data(), record.size());
    if (r < 0) return CallFailed("writing the trailer of sector " + std::to_string(sector_), r);
    if (status != CV_SW_NONE) {
      tally_.Fail(block, "the card refused the trailer: status " + StatusWords(status), status);
      return std::nullopt;
    }
    Trailer back;
    if (auto f = ReadTrailer(back)) return f;
    if (!back.read) {
      tally_.Fail(block, "written, but reading it back was refused: status " + StatusWords(back.status), back.status);
      return std::nullopt;
    }
    const auto bytes = TrailerBytes(back);
    const bool key_b_shown = KeyBReadable(back.values()[3]);
    explicit_bzero(back.record.data(), back.record.size());
    if (!std::equal(want.begin() + 6, want.begin() + 10, bytes.begin() + 6) ||
        (key_b_shown && !std::equal(want.begin() + 10, want.end(), bytes.begin() + 10)))
      tally_.Fail(block, "written, but it reads back with other access conditions or another key B");
    else
      tally_.written.push_back(block);
    return std::nullopt;
  }

  bool open() const { return open_; }

 private:
  static constexpr uint8_t kAccessDenied = 0xC5;  // the access conditions forbid it for this key

  // Opens the sector again with the key at_; open_ tells whether it opened.
  std::optional<Failure> Reopen() {
    std::optional<uint16_t> refused;
    if (auto f = opener_.Open(card_, sector_, choices_[at_], refused)) return f;
    open_ = !refused;
    return std::nullopt;
  }

  SectorOpener& opener_;
  const Card& card_;
  int sector_;
  RestoreTally& tally_;
  std::vector<KeyChoice> choices_;
  size_t at_ = 0;
  bool open_ = false;
};

}  // namespace

MifareOutcome RunMifareDump(const MifareOptions& o) {
  std::string error;
  std::pair<int, int> span{0, -1};
  if (o.sectors) {
    auto parsed = ParseSectorSpan(*o.sectors, error);
    if (!parsed) return Fail(kExitUsage, error);
    span = *parsed;
  }
  std::optional<cd::DumpFormat> format;
  if (auto f = FormatOption(o, format)) return Fail(*f);
  if (!o.output && (o.format || o.partial)) return Fail(kExitUsage, "--format and --partial go with --output FILE");
  if (o.output && !format) {
    format = cd::FormatFromName(*o.output);
    if (!format)
      return Fail(kExitUsage, *o.output +
                                  ": no dump form has this extension (.mfd, .bin, .eml, .json); give --format mfd, "
                                  "bin, eml or json");
  }
  SectorOpener opener(o);
  if (auto f = opener.ReadKeys()) return Fail(*f);
  MifareSession session;
  CardRead read;
  if (auto f = StartReading(session, opener, o, read.card)) return Fail(*f);
  const Card& card = read.card;
  if (!o.sectors) span = {0, card.sectors - 1};
  if (span.second >= card.sectors)
    return Fail(kExitFailure, "sectors " + *o.sectors + ": the card is a " + CardNameForSak(card.sak) +
                                  " card with sectors 0-" + std::to_string(card.sectors - 1));
  const auto failure = ReadSectors(opener, read, span.first, span.second);
  if (failure) {
    const DumpShown shown = ShowDump(read, opener);
    return Fail(*failure, o.output ? std::string{} : Shown(o, shown.text, shown.document));
  }
  if (UnopenedSectors(read).size() == read.sectors.size()) {
    const DumpShown shown = ShowDump(read, opener);
    return Fail(kExitFailure, "no sector opened with " + opener.Description(),
                o.output ? std::string{} : Shown(o, shown.text, shown.document));
  }
  if (o.output) return WriteDumpFile(o, read, opener, *format);
  const DumpShown shown = ShowDump(read, opener);
  MifareOutcome outcome{kExitSuccess, Shown(o, shown.text, shown.document), {}};
  const auto missing = MissingIn(read);
  if (!missing.empty()) {
    outcome.exit_status = kExitIncomplete;
    outcome.error = "corvane: " + IncompleteWords(read, missing);
  }
  return outcome;
}

MifareOutcome RunMifareRestore(const MifareOptions& o) {
  cd::MifareDump file;
  if (auto f = ReadDumpOption(o, file)) return Fail(*f);
  SectorOpener opener(o);
  if (auto f = opener.ReadKeys()) return Fail(*f);
  std::vector<size_t> trailer_sectors;
  if (o.trailers) {
    if (auto f = JudgeTrailers(o, file, opener, trailer_sectors)) return Fail(*f);
    if (!trailer_sectors.empty())
      if (auto f =
              ConfirmTrailerWrite(SectorList(trailer_sectors), trailer_sectors.size() > 1, o.yes, "nothing restored"))
        return Fail(*f);
  }
  MifareSession session;
  Card card;
  if (auto f = StartReading(session, opener, o, card)) return Fail(*f);
  if (auto f = SameSize(file, card, o.file)) return Fail(*f);

  RestoreTally tally;
  ProgressLine progress;
  for (int sector = 0; sector < card.sectors; ++sector) {
    if (StopSignal() != 0) return Fail(kExitFailure, "the restore was stopped before sector " + std::to_string(sector));
    progress.Show("restoring sector " + std::to_string(sector) + " of 0-" + std::to_string(card.sectors - 1));
    const auto first = static_cast<size_t>(FirstBlockOf(sector));
    const size_t trailer = first + static_cast<size_t>(DataBlocksOf(sector));
    std::vector<size_t> todo;
    for (size_t b = first; b < trailer; ++b) {
      if (b == 0)
        tally.manufacturer.push_back(b);
      else if (!file.blocks[b])
        tally.not_in_file.push_back(b);
      else
        todo.push_back(b);
    }
    bool write_trailer = false;
    if (!file.blocks[trailer])
      tally.not_in_file.push_back(trailer);
    else if (!o.trailers)
      tally.trailers.push_back(trailer);
    else
      write_trailer = true;
    if (todo.empty() && !write_trailer) continue;
    std::vector<size_t> all = todo;
    if (write_trailer) all.push_back(trailer);
    SectorRestore restore(opener, card, sector, tally);
    bool opened = false;
    if (auto f = restore.Open(all, opened)) return Fail(*f);
    if (!opened) continue;
    for (size_t b : todo) {
      if (!restore.open()) {
        tally.Fail(b, "sector " + std::to_string(sector) + " did not open again after a refusal");
        continue;
      }
      if (auto f = restore.DataBlock(b, *file.blocks[b])) return Fail(*f);
    }
    // Last, as it may change the keys that opened the sector.
    if (write_trailer) {
      if (!restore.open())
        tally.Fail(trailer, "sector " + std::to_string(sector) + " did not open again after a refusal");
      else if (auto f = restore.TrailerBlock(trailer, *file.blocks[trailer]))
        return Fail(*f);
    }
  }

  std::sort(tally.not_in_file.begin(), tally.not_in_file.end());
  std::string out =
      "restore of " + o.file + " onto " + CardNameForSak(card.sak) + ", UID " + HexBytes(card.serial.data(), 4) + "\n";
  const auto line = [&](const std::string& what, const std::vector<size_t>& blocks, const std::string& after) {
    if (!blocks.empty()) out += what + ": " + BlockWords(blocks) + after + "\n";
  };
  out += "written: " + (tally.written.empty() ? std::string("none") : BlockWords(tally.written)) + "\n";
  line("already as in the file", tally.unchanged, "");
  line("skipped", tally.manufacturer, ", the manufacturer's, which restore never writes");
  line("skipped", tally.trailers, " (trailers; --trailers writes them)");
  line("skipped", tally.not_in_file, " (not read in the file)");
  for (const auto& [block, why] : tally.failed) out += "failed: block " + std::to_string(block) + ": " + why + "\n";

  Json document = CardJson(card, opener);
  document["file"] = o.file;
  document["written_blocks"] = NumberArray(tally.written);
  document["unchanged_blocks"] = NumberArray(tally.unchanged);
  Json skipped = Json::array();
  for (size_t b : tally.manufacturer) skipped.push_back({{"block", b}, {"reason", "manufacturer"}});
  for (size_t b : tally.trailers) skipped.push_back({{"block", b}, {"reason", "trailer"}});
  for (size_t b : tally.not_in_file) skipped.push_back({{"block", b}, {"reason", "not_in_file"}});
  document["skipped_blocks"] = skipped;
  Json failed = Json::array();
  std::vector<size_t> failed_blocks;
  for (size_t i = 0; i < tally.failed.size(); ++i) {
    Json f = {{"block", tally.failed[i].first}, {"message", tally.failed[i].second}};
    if (tally.failed_status[i]) f["status"] = StatusJson(*tally.failed_status[i]);
    failed.push_back(f);
    failed_blocks.push_back(tally.failed[i].first);
  }
  document["failed_blocks"] = failed;
  MifareOutcome outcome{kExitSuccess, Shown(o, out, document), {}};
  if (!failed_blocks.empty()) {
    std::sort(failed_blocks.begin(), failed_blocks.end());
    outcome.exit_status = kExitFailure;
    outcome.error = "corvane: " + BlockWords(failed_blocks) + " of " + o.file + " could not be restored";
  }
  return outcome;
}

namespace {

// Which bytes of a trailer are compared: key A only when both the card's
// (the key that opened the sector) and the file's are known, key B likewise
// where the card hides it. A file's key of zeros is how a card shows a key it
// hides: not known.
std::array<bool, 16> TrailerBytesCompared(const cd::MifareDump& card, const cd::MifareDump& file, size_t sector,
                                          bool card_shows_key_b) {
  std::array<bool, 16> compared;
  compared.fill(true);
  const cd::Block& in_file = *file.blocks[cd::TrailerOf(sector)];
  for (const bool b : {false, true}) {
    const bool card_knows = KeyKnown(card, sector, b) || (b && card_shows_key_b);
    const bool file_knows = !AllZero(in_file.data() + (b ? 10 : 0), 6);
    if (!card_knows || !file_knows) std::fill(compared.begin() + (b ? 10 : 0), compared.begin() + (b ? 16 : 6), false);
  }
  return compared;
}

// "00 11 -- ...": the bytes compared, dashes for those left out.
std::string ComparedHex(const cd::Block& block, const std::array<bool, 16>& compared) {
  std::string text;
  for (size_t i = 0; i < 16; ++i) {
    if (i) text += ' ';
    text += compared[i] ? Hex2(block[i]) : std::string("--");
  }
  return text;
}

}  // namespace

MifareOutcome RunMifareDiff(const MifareOptions& o) {
  cd::MifareDump file;
  if (auto f = ReadDumpOption(o, file)) return Fail(*f);
  SectorOpener opener(o);
  if (auto f = opener.ReadKeys()) return Fail(*f);
  MifareSession session;
  CardRead read;
  if (auto f = StartReading(session, opener, o, read.card)) {
    // 1 means that blocks differ: no card is an error like any other.
    Failure failure = *f;
    if (failure.status == kExitNoCard) failure.status = kExitFailure;
    return Fail(failure);
  }
  if (auto f = SameSize(file, read.card, o.file)) return Fail(*f);
  if (auto f = ReadSectors(opener, read, 0, read.card.sectors - 1)) return Fail(*f);
  ToDump(read, true);
  const cd::MifareDump& card = read.dump;

  std::vector<size_t> differing, not_on_card, not_in_file;
  std::string out;
  Json differences = Json::array();
  for (size_t b = 0; b < card.blocks.size(); ++b) {
    if (!file.blocks[b]) {
      not_in_file.push_back(b);
      continue;
    }
    if (!card.blocks[b]) {
      not_on_card.push_back(b);
      continue;
    }
    std::array<bool, 16> compared;
    compared.fill(true);
    if (cd::IsTrailer(b)) {
      const SectorRead& s = read.sectors[cd::SectorOf(b)];
      compared = TrailerBytesCompared(card, file, cd::SectorOf(b), KeyBReadable(s.trailer.values()[3]));
    }
    bool same = true;
    for (size_t i = 0; i < 16; ++i) same = same && (!compared[i] || (*card.blocks[b])[i] == (*file.blocks[b])[i]);
    if (same) continue;
    differing.push_back(b);
    out += "block " + std::to_string(b) + " differs\n  card  " + ComparedHex(*card.blocks[b], compared) + "\n  file  " +
           ComparedHex(*file.blocks[b], compared) + "\n";
    Json d = {{"block", b},
              {"card", HexBytes(card.blocks[b]->data(), 16, "")},
              {"file", HexBytes(file.blocks[b]->data(), 16, "")}};
    Json ignored = Json::array();
    for (size_t i = 0; i < 16; ++i)
      if (!compared[i]) ignored.push_back(i);
    if (!ignored.empty()) d["ignored_bytes"] = ignored;
    differences.push_back(d);
  }
  const size_t total = card.blocks.size();
  const size_t compared_count = total - not_on_card.size() - not_in_file.size();
  if (differing.empty())
    out += "the card and " + o.file + " are equal in the " + std::to_string(compared_count) + " blocks compared\n";
  else
    out += BlockWords(differing) + (differing.size() == 1 ? " differs" : " differ") + " (" +
           std::to_string(differing.size()) + " of " + std::to_string(compared_count) + " blocks compared)\n";
  if (!not_on_card.empty()) {
    const auto unopened = UnopenedSectors(read);
    out += "not compared: " + BlockWords(not_on_card) + ", not read from the card" +
           (unopened.empty() ? "" : " (" + SectorList(unopened) + " did not open)") + "\n";
  }
  if (!not_in_file.empty()) out += "not compared: " + BlockWords(not_in_file) + ", not read in the file\n";

  Json document = CardJson(read.card, opener);
  document["file"] = o.file;
  document["equal"] = differing.empty() && not_on_card.empty() && not_in_file.empty();
  document["blocks_compared"] = compared_count;
  document["differing_blocks"] = differences;
  document["not_read_from_card"] = NumberArray(not_on_card);
  document["not_in_file"] = NumberArray(not_in_file);
  MifareOutcome outcome{kExitSuccess, Shown(o, out, document), {}};
  if (!differing.empty()) {
    outcome.exit_status = kExitDiffer;
    outcome.error = "corvane: the card differs from " + o.file + " in " + BlockWords(differing);
  } else if (!not_on_card.empty() || !not_in_file.empty()) {
    std::vector<size_t> uncompared = not_on_card;
    uncompared.insert(uncompared.end(), not_in_file.begin(), not_in_file.end());
    std::sort(uncompared.begin(), uncompared.end());
    outcome.exit_status = kExitFailure;
    outcome.error = "corvane: no block differs, but " + BlockWords(uncompared) + " could not be compared";
  }
  return outcome;
}

MifareOutcome RunMifareKeys(const MifareOptions& o) {
  std::vector<cd::Key> keys;
  struct WipeKeys {
    std::vector<cd::Key>& keys;
    ~WipeKeys() {
      for (auto& k : keys) Wipe(k);
    }
  } wipe{keys};
  for (const std::string& path : o.dictionaries) {
    try {
      cd::AddDictionaryFile(keys, path);
    } catch (const std::exception& e) {
      return Fail(kExitFailure, e.what());
    }
  }
  if (keys.empty())
    return Fail(kExitFailure,
                std::string("the dictionar") + (o.dictionaries.size() == 1 ? "y holds" : "ies hold") + " no key");
  MifareSession session;
  SectorOpener opener(o);
  Card card;
  if (auto f = StartReading(session, opener, o, card)) return Fail(*f);
  std::vector<cd::SectorKeys> found(static_cast<size_t>(card.sectors));
  const auto missing = [&] {
    size_t n = 0;
    for (const auto& k : found) n += (k.a ? 0u : 1u) + (k.b ? 0u : 1u);
    return n;
  };
  // Key by key, each on every sector that still lacks one: a key that opens
  // one sector is tried on all the others before the next key is loaded.
  ProgressLine progress;
  size_t tried = 0;
  for (const cd::Key& key : keys) {
    if (missing() == 0) break;
    if (StopSignal() != 0) return Fail(kExitFailure, "the key search was stopped");
    ++tried;
    progress.Show("trying key " + std::to_string(tried) + " of " + std::to_string(keys.size()));
    for (int sector = 0; sector < card.sectors; ++sector) {
      for (const bool b : {false, true}) {
        std::optional<cd::Key>& slot = b ? found[static_cast<size_t>(sector)].b : found[static_cast<size_t>(sector)].a;
        if (slot) continue;
        std::optional<uint16_t> refused;
        if (auto f = opener.Open(card, sector, KeyChoice{b, o.load_slot, key}, refused)) return Fail(*f);
        if (!refused) slot = key;
      }
    }
  }

  std::string out = std::string(CardNameForSak(card.sak)) + ", UID " + HexBytes(card.serial.data(), 4) + ", " +
                    std::to_string(tried) + " of " + std::to_string(keys.size()) +
                    " keys tried as key A and key B (loaded into slot " + std::to_string(o.load_slot) + ")\n";
  out += "sector  key A         key B\n";
  Json document = CardJson(card, Json{{"slot", o.load_slot}});
  document["dictionaries"] = o.dictionaries;
  document["keys_in_dictionaries"] = keys.size();
  document["keys_tried"] = tried;
  Json sectors = Json::array();
  std::vector<size_t> none;
  const auto shown = [&](const std::optional<cd::Key>& k) {
    if (!k) return std::string("-");
    return o.show_keys ? HexBytes(k->data(), 6, "") : std::string("found");
  };
  for (size_t s = 0; s < found.size(); ++s) {
    char label[32];
    std::snprintf(label, sizeof label, "%6zu  ", s);
    std::string a = shown(found[s].a);
    out += label + a + std::string(14 - a.size(), ' ') + shown(found[s].b) + "\n";
    Json entry = {{"sector", s}, {"key_a_found", found[s].a.has_value()}, {"key_b_found", found[s].b.has_value()}};
    if (o.show_keys) {
      entry["key_a"] = found[s].a ? Json(HexBytes(found[s].a->data(), 6, "")) : Json(nullptr);
      entry["key_b"] = found[s].b ? Json(HexBytes(found[s].b->data(), 6, "")) : Json(nullptr);
    }
    sectors.push_back(entry);
    if (!found[s].a && !found[s].b) none.push_back(s);
  }
  document["sectors"] = sectors;
  if (o.output) {
    try {
      cd::WriteKeyFileAt(*o.output, cd::KeyFile{card.uid(), found});
    } catch (const std::exception& e) {
      for (auto& k : found) {
        if (k.a) Wipe(*k.a);
        if (k.b) Wipe(*k.b);
      }
      return Fail(kExitFailure, e.what());
    }
    out += "keys written to " + *o.output + "\n";
    document["output"] = *o.output;
  }
  for (auto& k : found) {
    if (k.a) Wipe(*k.a);
    if (k.b) Wipe(*k.b);
  }
  MifareOutcome outcome{kExitSuccess, Shown(o, out, document), {}};
  if (!none.empty()) {
    outcome.exit_status = kExitIncomplete;
    outcome.error = "corvane: no key of the dictionaries opened " + SectorList(none);
  }
  return outcome;
}

}  // namespace corvane::cli
