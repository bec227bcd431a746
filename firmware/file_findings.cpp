#include "firmware/file_findings.h"

#include <algorithm>

namespace corvane::firmware {
namespace {

constexpr size_t kIntelValueAt = 9;  // the 4-digit value of types 02 and 04

// A token the reader skips that a damaged data record could be: long
// enough for one, and hex digits after its first character (the first is
// what a damaged ':' or 'S' would be, or a digit when it is missing).
bool LooksLikeData(std::string_view token, size_t length) {
  if (length < FileFindings::kShortestRecord) return false;
  for (size_t i = 1; i < token.size(); ++i) {
    if (HexDigitValue(token[i]) < 0) return false;
  }
  return true;
}

std::string Shown(std::string_view token, size_t length) {
  std::string shown(token.substr(0, FileFindings::kShown));
  if (length > shown.size()) shown += "...";
  return shown;
}

}  // namespace

void FileFindings::OnRecord(const RecordEvent& event) {
  const Record& record = event.record;
  if (record.kind == RecordKind::kData) {
    const uint32_t from = event.image_address;
    // An image beyond this is refused by the reader right after.
    if (record.count == 0 || uint64_t{from} + record.count > kMaxImageSize) return;
    const uint32_t to = from + record.count;
    if (from < highest_end_) ascending_ = false;
    highest_end_ = std::max(highest_end_, to);
    ranges_.push_back(Range{from, to, event.line});
    return;
  }
  if (record.kind == RecordKind::kSegment) {
    if (record.segment_base != 0) address_records_.push_back(AddressRecord{event.line, '2', record.segment_base >> 4});
    return;
  }
  if (record.kind != RecordKind::kSkipped) return;
  const HexToken token(event.token, event.token_length);
  if (record.syntax == RecordSyntax::kIntelHex) {
    switch (record.type) {
      case '3':
      case '5': ++start_addresses_; return;
      case '4': {
        const auto value = token.Number(kIntelValueAt, 4);
        if (value && *value != 0) {
          address_records_.push_back(AddressRecord{event.line, '4', *value});
        } else {
          ++other_skipped_;
        }
        return;
      }
      default:
        // A type no tool writes: most likely a data record with a damaged type.
        data_like_.push_back(DataLikeToken{event.line, Shown(event.token, event.token_length)});
        return;
    }
  }
  if (record.syntax == RecordSyntax::kSRecord) {
    switch (record.type) {
      case '0':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8': ++other_skipped_; return;
      default: break;
    }
  }
  if (LooksLikeData(event.token, event.token_length)) {
    data_like_.push_back(DataLikeToken{event.line, Shown(event.token, event.token_length)});
  } else {
    ++other_skipped_;
  }
}

void FileFindings::Finish() {
  overlaps_.clear();
  if (ascending_) return;
  std::vector<Range> sorted = ranges_;
  std::sort(sorted.begin(), sorted.end(),
            [](const Range& a, const Range& b) { return a.from != b.from ? a.from < b.from : a.line < b.line; });
  Range cover = sorted.front();
  for (size_t k = 1; k < sorted.size(); ++k) {
    const Range& r = sorted[k];
    if (r.from < cover.to) {
      const uint32_t to = std::min(r.to, cover.to);
      const size_t first = std::min(r.line, cover.line);
      const size_t later = std::max(r.line, cover.line);
      if (!overlaps_.empty() && r.from <= overlaps_.back().to) {
        Overlap& o = overlaps_.back();
        o.to = std::max(o.to, to);
        o.first_from = std::min(o.first_from, first);
        o.first_to = std::max(o.first_to, first);
        o.later_from = std::min(o.later_from, later);
        o.later_to = std::max(o.later_to, later);
      } else {
        overlaps_.push_back(Overlap{r.from, to, first, first, later, later});
      }
    }
    if (r.to > cover.to) cover = r;
  }
}

}  // namespace corvane::firmware
