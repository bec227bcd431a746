// What a scan thread reads, step by step, for a host that wants more than
// the report text (the command line's JSON output and its account of a card
// without a Calypso application). The demo sets none. Called on the scan
// thread; the host reads what it kept only after the scan's result message,
// as it reads ScannedCard.
#pragma once

#include <cstdint>
#include <span>

#include "scan/scanned_card.h"

namespace corvane::scan {

struct CalypsoFile;

class ScanObserver {
 public:
  virtual ~ScanObserver() = default;

  // A discover reply is about to be identified; received is its byte count.
  // Starts a card afresh: a card polled again after a no-card select is
  // identified again.
  virtual void CardDiscovered(const ScannedCard& card, int32_t received) = 0;
  // The card's decoder has run; card.reportText holds its identification.
  virtual void CardIdentified(const ScannedCard& card) = 0;
  // The Calypso application select and what came back (result bytes of
  // card.selectReply when the result is positive).
  virtual void CalypsoSelected(const ScannedCard& card, int32_t result, uint16_t status) = 0;
  // One file's record read: its result, status word and reply buffer.
  virtual void RecordsRead(const CalypsoFile& file, int32_t result, uint16_t status,
                           std::span<const uint8_t> reply) = 0;
  // The ISO 15693 thread's tag select, and each block read up to the first
  // that failed (that one included).
  virtual void TagSelected(int32_t result, uint16_t status, std::span<const uint8_t> reply) = 0;
  virtual void BlockRead(uint8_t block, int32_t result, uint16_t status, std::span<const uint8_t> reply) = 0;
};

}  // namespace corvane::scan
