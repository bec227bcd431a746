// What a person checking a firmware file needs to know beyond what the
// image reader refuses. The reader skips what it does not read and lets a
// later record overwrite an earlier one, as readers of these files have
// always done; a file can therefore look right and still give an image
// with holes or with data in the wrong place. These findings say where:
// - tokens that are skipped but look like data records (a data record whose
//   ':' or 'S' is damaged or missing, an Intel HEX record of no known type);
// - Intel HEX address records that move data where the reader's addresses
//   fold: type 04 (extended linear address), which the reader skips, so
//   the data after it stays at its 16-bit addresses, and type 02 (extended
//   segment address), which lifts it above 64 KiB; either with a nonzero
//   value;
// - data records whose image ranges (after folding) overlap.
// The rest of what is skipped (titles, S0, S5, S7, S8 records, the start
// addresses of Intel HEX types 03 and 05) is only counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/image_file.h"

namespace corvane::firmware {

// A skipped token that looks like a data record.
struct DataLikeToken {
  size_t line = 0;
  std::string start;  // its first characters, "..." after them when it goes on
};

// An Intel HEX type 02 or 04 record with a nonzero value.
struct AddressRecord {
  size_t line = 0;
  char type = 0;  // '2' or '4'
  uint32_t value = 0;
};

// Image bytes [from, to) that data records set more than once: the first
// records that set them lie between lines first_from and first_to, the
// later ones between later_from and later_to. Neighbouring overlaps of the
// same two runs of records are one.
struct Overlap {
  uint32_t from = 0;
  uint32_t to = 0;
  size_t first_from = 0;
  size_t first_to = 0;
  size_t later_from = 0;
  size_t later_to = 0;
};

class FileFindings final : public RecordObserver {
 public:
  // Tokens shorter than this are no data record, whatever their characters.
  static constexpr size_t kShortestRecord = 10;
  // How many characters of a token are shown.
  static constexpr size_t kShown = 20;

  void OnRecord(const RecordEvent& event) override;
  // After the last record: finds the overlaps.
  void Finish();

  const std::vector<DataLikeToken>& data_like() const { return data_like_; }
  size_t other_skipped() const { return other_skipped_; }
  size_t start_addresses() const { return start_addresses_; }
  const std::vector<AddressRecord>& address_records() const { return address_records_; }
  const std::vector<Overlap>& overlaps() const { return overlaps_; }

  // Whether the file may give another image than it looks like: what
  // corvane refuses to convert or load without --force.
  bool Doubtful() const { return !data_like_.empty() || !address_records_.empty() || !overlaps_.empty(); }
  size_t DoubtCount() const { return data_like_.size() + address_records_.size() + overlaps_.size(); }

 private:
  struct Range {
    uint32_t from;
    uint32_t to;
    size_t line;
  };

  std::vector<DataLikeToken> data_like_;
  size_t other_skipped_ = 0;
  size_t start_addresses_ = 0;
  std::vector<AddressRecord> address_records_;
  std::vector<Range> ranges_;
  bool ascending_ = true;  // every range so far began at or after the end of all before it
  uint32_t highest_end_ = 0;
  std::vector<Overlap> overlaps_;
};

}  // namespace corvane::firmware
