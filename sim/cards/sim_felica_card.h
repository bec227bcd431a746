// FeliCa cards in the simulator's field: their system codes, area and
// service tree with key versions and the blocks of each service, what they
// answer to the plain FeliCa frames that CV_ISO14443C_Transceive carries,
// and the reader's FeliCa crypto module (CV_FeliCRYPTO_Dispatch).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/cards/technology.h"
#include "sim/hex.h"
#include "sim/reader/frame.h"

namespace corvane::sim {

class Field;
struct ReaderIdentity;

// Node codes as the card names them: the number in the upper 10 bits, the
// attribute in the lower 6. On the air they travel low byte first.
struct FelicaArea {
  uint16_t code = 0;  // attribute 0 or 1
  uint16_t end = 0;   // the last node code inside the area
  uint16_t key_version = 0;
};

// A block of a service that cannot be read (worn memory, a card that goes
// quiet halfway): a read that names it is refused with status flag 2
// (flag 1: the place of its block list element), or, with a status word,
// the reader answers that status without data.
struct FelicaReadFault {
  size_t block = 0;
  uint8_t flag2 = 0;
  uint16_t status = 0;  // when not 0, instead of the flags
};

struct FelicaService {
  uint16_t code = 0;  // attribute 0x08 to 0x17
  uint16_t key_version = 0;
  std::vector<Bytes> blocks;  // 16 bytes each, block 0 first
  std::optional<FelicaReadFault> read_fault;
};

struct FelicaContents {
  std::vector<uint16_t> system_codes;  // Request System Code, in this order
  std::vector<FelicaArea> areas;
  std::vector<FelicaService> services;
  uint8_t mode = 0;  // Request Response
  // Bytes 17 and 18 of the crypto module's answer to mutual authentication.
  std::array<uint8_t, 2> authentication_result = {0x00, 0x00};
};

// A FeliCa card: what the discovery reports of it (IDm, PMm, the system
// code when given), the rates it answers at, and its contents.
struct FelicaCard {
  static constexpr Technology kTechnology = Technology::kFelica;
  Bytes idm, pmm;     // 8 bytes each
  Bytes system_code;  // 2 bytes, or none
  bool rate212 = true, rate424 = true;
  FelicaContents contents;
};

inline constexpr size_t kFelicaBlockSize = 16;
inline constexpr size_t kFelicaMaxBlocks = 1024;
// Blocks one Read or Write Without Encryption may name: the reply of twelve
// blocks, and the request of twelve blocks with their data, fill a frame.
inline constexpr size_t kFelicaMaxBlocksPerRequest = 12;

// What a node code's attribute makes of it.
bool IsFelicaArea(uint16_t code);
bool IsFelicaService(uint16_t code);

// The FeliCa card that the reader's last discovery found, while the reader
// stays in that RF session.
struct FelicaTarget {
  size_t card;
  uint64_t epoch;
};

// Code 30 (CV_ISO14443C_Transceive): the frame (command code, IDm,
// parameters) goes to the target card; its reply (response code, IDm, data)
// comes back with status 0. A card that is not addressed or does not take
// the frame stays silent.
Answer FelicaTransceive(const Request& request, Field& field, std::optional<FelicaTarget> target, uint64_t now_ms);

// The reader's FeliCa crypto module, one per reader, in each security
// module slot the reader has.
class FelicaCryptoModule {
 public:
  // Codes 107, 108, 109 and 111: start, stop, setup and key loading.
  Answer Command(const Request& request, const ReaderIdentity& identity);
  // Code 110: the card hand-over (0x0080), mutual authentication (0x0186,
  // 0x01E2), block reads (0x0088) and writes (0x008A) to the target card.
  Answer Dispatch(const Request& request, const ReaderIdentity& identity, Field& field,
                  std::optional<FelicaTarget> target, uint64_t now_ms);
  // The field went off: the authentication with the card ends.
  void EndSession() { session_.reset(); }

 private:
  std::optional<std::array<uint8_t, 16>> handed_over_;  // IDm and PMm
  std::optional<FelicaTarget> session_;
};

}  // namespace corvane::sim
