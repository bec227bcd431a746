// The MIFARE Classic helpers: sector opening, trailers, data blocks and value
// counters over the MIFARE commands, with the block arithmetic and formats of
// mifare_classic.h.
#include <string.h>

#include <algorithm>
#include <cstring>

#include "reader/commands/mifare_classic.h"
#include "reader/link/exchange_claim.h"
#include "wce_corvane.h"

namespace mf = corvane::commands::mifare;

namespace {

// CV_MFCRYPTO_Read may answer up to its limit of 256 bytes; a block is 16.
// Reads land here first, so a reader answering more never writes past a
// 16-byte entry or the block buffer.
constexpr uint16_t kReadLimit = 256;

// Reads one block into `block` (16 bytes): the bytes that came, zeros after.
// After a failed read the block holds what arrived before the failure, as a
// read straight into it would.
int32_t ReadBlock(uint8_t block_number, uint8_t* block, uint16_t* status) {
  uint8_t scratch[kReadLimit] = {};
  const int32_t result = CV_MFCRYPTO_Read(block_number, scratch, status);
  std::memcpy(block, scratch, mf::kBlockSize);
  // A trailer read carries key B when the card lets it be read.
  explicit_bzero(scratch, sizeof scratch);
  return result;
}

uint8_t LowByte(uint16_t status) { return static_cast<uint8_t>(status & 0xFF); }

int32_t Refuse(uint16_t* status, uint16_t word) {
  *status = word;
  return 0;
}

// Missing pointers are refused before anything else, with nothing sent or
// written: input bytes that a length asks for as missing request data
// (CV_E_LENGTH), then an output or the status word (CV_E_NULL_OUTPUT).
bool MissingInput(int32_t length, const void* data) { return length > 0 && data == nullptr; }

}  // namespace

extern "C" {

CV_API int32_t CV_MIFARE_OpenSector(uint8_t flags, uint16_t sector, const uint8_t* serial, uint16_t* status) {
  const bool select = (flags & CV_MIFARE_ALREADY_SELECTED) == 0;
  if (select && serial == nullptr) return CV_E_LENGTH;
  if (status == nullptr) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  const auto number = static_cast<uint8_t>(sector & 0xFF);
  if (number > mf::kLastSector) return Refuse(status, CV_SW_MIFARE_SECTOR);
  uint8_t sak = 0;
  int32_t sak_bytes = 0;
  if (select) {
    sak_bytes = CV_MFCRYPTO_Select(serial, &sak, status);
    if (sak_bytes < 0) return sak_bytes;
  } else {
    *status = 0;
  }
  if (*status != 0) return 0;

  mf::State& state = mf::TheState();
  // Remembered before the authentication, whatever it answers.
  state.trailer_block = mf::TrailerBlockOf(number);
  const int32_t result =
      CV_MFCRYPTO_Authenticate(static_cast<uint16_t>((sector & 0xFF00) | state.trailer_block), status);
  if (result < 0) return result;
  // A selection that answered without its SAK byte leaves the status word 0.
  if (select && *status == 0 && sak_bytes >= 1) *status = static_cast<uint16_t>(sak >> 3);
  return 0;
}

CV_API int32_t CV_MIFARE_GetTrailer(uint8_t* record, uint16_t* status) {
  if (record == nullptr || status == nullptr) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  mf::State& state = mf::TheState();
  if (state.trailer_block == 0) return Refuse(status, CV_SW_MIFARE_RANGE);
  const int32_t result = ReadBlock(state.trailer_block, state.block_buffer, status);
  if (result < 0 || *status != 0) {
    explicit_bzero(state.block_buffer, sizeof state.block_buffer);
    return result < 0 ? result : 0;
  }
  mf::DecodeTrailer(state.block_buffer, record);
  explicit_bzero(state.block_buffer, sizeof state.block_buffer);
  return static_cast<int32_t>(mf::kTrailerRecordSize);
}

CV_API int32_t CV_MIFARE_SetTrailer(int32_t size, const uint8_t* record, uint16_t* status) {
  if (MissingInput(size, record)) return CV_E_LENGTH;
  if (status == nullptr) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  if (size != static_cast<int32_t>(mf::kTrailerRecordSize)) return Refuse(status, CV_SW_MIFARE_RECORD_SIZE);
  mf::State& state = mf::TheState();
  if (state.trailer_block == 0) return Refuse(status, CV_SW_MIFARE_RANGE);
  uint8_t* block = state.block_buffer;
  std::memcpy(block + 10, record, 6);
  block[9] = record[6];
  const uint8_t* values = record + 7;
  if (std::any_of(values, values + 4, [](uint8_t v) { return v > 7; })) {
    explicit_bzero(block, mf::kBlockSize);
    return Refuse(status, CV_SW_MIFARE_ACCESS_VALUE);
  }
  mf::EncodeAccessBytes(values, block + 6);
  std::memcpy(block, record + 11, 6);
  const int32_t result = CV_MFCRYPTO_Write(state.trailer_block, block, status);
  // Both keys are in the buffer; they stay with the caller only.
  explicit_bzero(block, mf::kBlockSize);
  return result;
}

CV_API int32_t CV_MIFARE_ReadData(uint32_t range, int32_t capacity, uint8_t* entries, uint16_t* status) {
  if (entries == nullptr || status == nullptr) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  mf::State& state = mf::TheState();
  const auto count = mf::StepRange(state, range);
  if (!count) return Refuse(status, CV_SW_MIFARE_RANGE);
  const auto size = static_cast<int32_t>(mf::kReadEntrySize * *count);
  if (capacity < size) return Refuse(status, CV_SW_MIFARE_CAPACITY);
  for (size_t i = 0; i < *count; ++i) {
    uint8_t* entry = entries + mf::kReadEntrySize * i;
    uint16_t word = 0;
    const int32_t result = ReadBlock(state.current_block, entry + 1, &word);
    if (result < 0) return result;
    entry[0] = LowByte(word);
    ++state.current_block;
  }
  return size;
}

CV_API int32_t CV_MIFARE_WriteData(uint32_t range, int32_t length, const uint8_t* data, int32_t result_capacity,
                                   uint8_t* results, uint16_t* status) {
  if (MissingInput(length, data)) return CV_E_LENGTH;
  if (results == nullptr || status == nullptr) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  mf::State& state = mf::TheState();
  const auto count = mf::StepRange(state, range);
  if (!count) return Refuse(status, CV_SW_MIFARE_RANGE);
  const auto blocks = static_cast<int32_t>(*count);
  if (length != static_cast<int32_t>(mf::kBlockSize) * blocks) return Refuse(status, CV_SW_MIFARE_LENGTH);
  if (result_capacity < blocks) return Refuse(status, CV_SW_MIFARE_CAPACITY);
  for (size_t i = 0; i < *count; ++i) {
    uint16_t word = 0;
    const int32_t result = CV_MFCRYPTO_Write(state.current_block, data + mf::kBlockSize * i, &word);
    if (result < 0) return result;
    results[i] = LowByte(word);
    ++state.current_block;
  }
  return blocks;
}

CV_API int32_t CV_MIFARE_CheckCounters(uint32_t range, int32_t capacity, uint8_t* entries, uint16_t* status) {
  if (entries == nullptr || status == nullptr) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  mf::State& state = mf::TheState();
  const auto count = mf::StepRange(state, range);
  if (!count) return Refuse(status, CV_SW_MIFARE_RANGE);
  const auto size = static_cast<int32_t>(mf::kCounterEntrySize * *count);
  if (capacity < size) return Refuse(status, CV_SW_MIFARE_CAPACITY);
  for (size_t i = 0; i < *count; ++i) {
    // The whole buffer starts clear, so a short answer cannot pass as a value
    // block with bytes of the block read before it.
    uint16_t word = 0;
    const int32_t result = ReadBlock(state.current_block, state.block_buffer, &word);
    if (result < 0) return result;
    uint8_t* entry = entries + mf::kCounterEntrySize * i;
    entry[0] = LowByte(word);
    if (word == 0 && !mf::IsValueBlockFor(state.block_buffer, state.current_block)) {
      entry[0] = LowByte(CV_SW_MIFARE_NOT_VALUE);
    }
    std::memcpy(entry + 1, state.block_buffer, mf::kValueSize);
    ++state.current_block;
  }
  return size;
}

CV_API int32_t CV_MIFARE_LoadCounters(uint32_t range, int32_t length, const uint8_t* values, int32_t result_capacity,
                                      uint8_t* results, uint16_t* status) {
  if (MissingInput(length, values)) return CV_E_LENGTH;
  if (results == nullptr || status == nullptr) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  mf::State& state = mf::TheState();
  const auto count = mf::StepRange(state, range);
  if (!count) return Refuse(status, CV_SW_MIFARE_RANGE);
  const auto blocks = static_cast<int32_t>(*count);
  if (length != static_cast<int32_t>(mf::kValueSize) * blocks) return Refuse(status, CV_SW_MIFARE_LENGTH);
  if (result_capacity < blocks) return Refuse(status, CV_SW_MIFARE_CAPACITY);
  for (size_t i = 0; i < *count; ++i) {
    const uint8_t block = state.current_block++;
    mf::BuildValueBlock(values + mf::kValueSize * i, block, state.block_buffer);
    uint16_t word = 0;
    const int32_t result = CV_MFCRYPTO_Write(block, state.block_buffer, &word);
    if (result < 0) return result;
    results[i] = LowByte(word);
  }
  return blocks;
}

CV_API int32_t CV_MIFARE_RunCounters(uint32_t range, int32_t length, const uint8_t* operations, int32_t result_capacity,
                                     uint8_t* results, uint16_t* status) {
  if (MissingInput(length, operations)) return CV_E_LENGTH;
  if (results == nullptr || status == nullptr) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  mf::State& state = mf::TheState();
  const auto count = mf::StepRange(state, range);
  if (!count) return Refuse(status, CV_SW_MIFARE_RANGE);
  const auto blocks = static_cast<int32_t>(*count);
  if (length != static_cast<int32_t>(mf::kOperationEntrySize) * blocks) return Refuse(status, CV_SW_MIFARE_LENGTH);
  if (result_capacity < blocks) return Refuse(status, CV_SW_MIFARE_CAPACITY);
  const uint8_t base = mf::FirstBlockBefore(state.trailer_block);
  for (size_t i = 0; i < *count; ++i) {
    const uint8_t* entry = operations + mf::kOperationEntrySize * i;
    const uint8_t* operand = entry + 1;
    const uint8_t block = state.current_block++;
    uint8_t target = block;
    uint16_t word = 0;
    int32_t result = 0;
    switch (entry[0]) {
      case CV_MIFARE_OP_INCREMENT: result = CV_MFCRYPTO_Increment(block, operand, &word); break;
      case CV_MIFARE_OP_DECREMENT: result = CV_MFCRYPTO_Decrement(block, operand, &word); break;
      case CV_MIFARE_OP_RESTORE:
        result = CV_MFCRYPTO_Restore(block, &word);
        // An absolute block number is 8 bits; the card judges the target.
        target = static_cast<uint8_t>(base + operand[0]);
        break;
      default: results[i] = LowByte(CV_SW_MIFARE_OPERATION); continue;
    }
    if (result < 0) return result;
    if (word == 0) {
      result = CV_MFCRYPTO_Transfer(target, &word);
      if (result < 0) return result;
    }
    results[i] = LowByte(word);
  }
  return blocks;
}

}  // extern "C"
