// The card operations that read what the reader and the card answer: the
// MIFARE Classic helpers (trailer and value block formats), the FeliCa
// helpers (the card's frames and the crypto module's replies), the Calypso
// card opening and classification, the reader identity texts and the
// firmware loader. Each
// input is a run of calls, their arguments and the reader's answers; every
// output buffer is exactly the size the header asks for, so a helper that
// writes past it, or reports more bytes than it may, is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/scripted_exchange.h"
#include "platform/wince/fake/fake_wince.h"
#include "reader/commands/felica_card.h"
#include "reader/commands/mifare_classic.h"
#include "wce_corvane.h"

namespace {

using Buffer = std::vector<uint8_t>;

constexpr uint8_t kIdm[8] = {0x01, 0x27, 0x00, 0x4A, 0x8C, 0x1E, 0x22, 0x33};
constexpr uint8_t kPmm[8] = {0x03, 0x32, 0x42, 0x82, 0x82, 0x47, 0xAA, 0xFF};

struct Rig {
  corvane::wince::FakeWince fake;
  corvane::fuzz::ScriptedExchange line{fake};
};

void Check(bool sound) {
  if (!sound) __builtin_trap();
}

// A result of a helper that writes count bytes of output: a negative code,
// 0, or at most the capacity.
void CheckCount(int32_t result, size_t capacity) { Check(result < 0 || static_cast<size_t>(result) <= capacity); }

Buffer Take(corvane::fuzz::ScriptedExchange& line, size_t n) {
  Buffer b(n);  // exactly n, so a read past them is caught
  for (size_t i = 0; i < n; ++i) b[i] = line.Next();
  return b;
}

uint16_t Take16(corvane::fuzz::ScriptedExchange& line) {
  const uint16_t high = line.Next();
  return static_cast<uint16_t>(high << 8 | line.Next());
}

uint16_t Mifare(corvane::fuzz::ScriptedExchange& line, uint8_t pick) {
  uint16_t status = 0;
  switch (pick % 8) {
    case 0: {
      const uint8_t flags = line.Next();
      const uint16_t sector = Take16(line);
      const Buffer serial = Take(line, 5);
      const int32_t r = CV_MIFARE_OpenSector(flags, sector, serial.data(), &status);
      Check(r <= 0);
      break;
    }
    case 1: {
      Buffer record(CV_MIFARE_TRAILER_RECORD_SIZE);
      const int32_t r = CV_MIFARE_GetTrailer(record.data(), &status);
      Check(r < 0 || r == 0 || r == CV_MIFARE_TRAILER_RECORD_SIZE);
      if (r == CV_MIFARE_TRAILER_RECORD_SIZE)
        for (size_t i = 7; i <= 10; ++i) Check(record[i] <= 7);
      break;
    }
    case 2: {
      const Buffer record = Take(line, CV_MIFARE_TRAILER_RECORD_SIZE);
      (void)CV_MIFARE_SetTrailer(CV_MIFARE_TRAILER_RECORD_SIZE, record.data(), &status);
      break;
    }
    case 3:
    case 5: {
      const uint8_t range = line.Next();
      Buffer entries(line.Next());
      const int32_t capacity = static_cast<int32_t>(entries.size());
      const int32_t r = pick % 8 == 3 ? CV_MIFARE_ReadData(range, capacity, entries.data(), &status)
                                      : CV_MIFARE_CheckCounters(range, capacity, entries.data(), &status);
      CheckCount(r, entries.size());
      break;
    }
    default: {
      // The writing helpers: data of the entry size the helper takes.
      const uint8_t range = line.Next();
      const size_t entry = pick % 8 == 4 ? 16 : pick % 8 == 6 ? 4 : 5;
      const size_t blocks = line.Next() % 16;
      const Buffer input = Take(line, entry * blocks);
      Buffer results(line.Next() % 17);
      const auto length = static_cast<int32_t>(entry * blocks);
      const auto capacity = static_cast<int32_t>(results.size());
      int32_t r = 0;
      if (pick % 8 == 4) r = CV_MIFARE_WriteData(range, length, input.data(), capacity, results.data(), &status);
      if (pick % 8 == 6) r = CV_MIFARE_LoadCounters(range, length, input.data(), capacity, results.data(), &status);
      if (pick % 8 == 7) r = CV_MIFARE_RunCounters(range, length, input.data(), capacity, results.data(), &status);
      CheckCount(r, results.size());
      break;
    }
  }
  return status;
}

uint16_t Felica(corvane::fuzz::ScriptedExchange& line, uint8_t pick) {
  uint16_t status = 0;
  switch (pick % 7) {
    case 0: {
      const uint32_t length = line.Next() % 70;
      const Buffer nodes = Take(line, length);
      Buffer versions(CV_FELICA_KEY_VERSIONS_MAX);
      CheckCount(CV_FELICA_RequestService(length, nodes.data(), versions.data(), &status), versions.size());
      break;
    }
    case 1: {
      Buffer mode(1);
      CheckCount(CV_FELICA_RequestResponse(mode.data(), &status), 1);
      break;
    }
    case 2: {
      const uint8_t control = line.Next();
      const uint16_t key_information = Take16(line);
      const uint32_t length = line.Next();
      const Buffer data = Take(line, length);
      Buffer result(CV_FELICA_RESULT_SIZE);
      CheckCount(CV_FELICA_MutualAuthentication(control, key_information, length, data.data(), result.data(), &status),
                 result.size());
      break;
    }
    case 3:
    case 4: {
      const uint8_t control = (line.Next() & 1) != 0 ? CV_FELICA_PLAIN : 0x01;
      const uint32_t length = line.Next();
      const Buffer data = Take(line, length);
      if (pick % 7 == 3) {
        Buffer output(control == CV_FELICA_PLAIN ? CV_FELICA_PLAIN_READ_MAX : CV_FELICA_CRYPTO_READ_MAX);
        CheckCount(CV_FELICA_ReadBlock(control, length, data.data(), output.data(), &status), output.size());
      } else {
        Buffer flags(CV_FELICA_RESULT_SIZE);
        CheckCount(CV_FELICA_WriteBlock(control, length, data.data(), flags.data(), &status), flags.size());
      }
      break;
    }
    case 5: {
      Buffer codes(CV_FELICA_SYSTEM_CODES_MAX);
      CheckCount(CV_FELICA_RequestSystemCode(codes.data(), &status), codes.size());
      break;
    }
    default: {
      const Buffer index = Take(line, 2);
      Buffer output(CV_FELICA_SERVICE_INFO_MAX);
      CheckCount(CV_FELICA_SearchServiceCode(index.data(), output.data(), &status), output.size());
      break;
    }
  }
  return status;
}

void Calypso(corvane::fuzz::ScriptedExchange& line, uint8_t pick) {
  if ((pick & 1) != 0) {
    // The classification alone, over input bytes: the selection reply is
    // as long as the header says it is read (36 bytes for an FCI, else 2).
    const Buffer identity = Take(line, 18);
    Buffer reply = Take(line, 2);
    if (reply[0] == 0x6F && reply[1] == 0x22) {
      const Buffer rest = Take(line, 34);
      reply.insert(reply.end(), rest.begin(), rest.end());
    }
    Buffer startup(CV_CALYPSO_STARTUP_SIZE);
    CV_CALYPSO_CardProperty property;
    const int32_t r = CVSL_CALYPSO_GetCardProperty((pick & 2) != 0 ? identity.data() : nullptr, reply.data(),
                                                   startup.data(), &property);
    Check(r == 0 || r == CV_E_PROPERTY_INPUT);
    return;
  }
  const uint8_t which = line.Next();
  const uint32_t technologies = ((which & 1) != 0 ? CV_CALYPSO_POLL_A : 0) | ((which & 2) != 0 ? CV_CALYPSO_POLL_B : 0);
  const uint8_t type_bi = which & 4;
  const uint32_t budget = line.Next() * 4u;
  const uint32_t pause = line.Next() * 4u;
  const size_t aid_length = line.Next() % 17;
  const Buffer aid = Take(line, aid_length);
  uint32_t kind = 0;
  uint16_t select_status = 0;
  uint16_t discover_status = 0;
  Buffer reply(CV_CALYPSO_REPLY_SIZE);
  Buffer identity(CV_CALYPSO_IDENTITY_SIZE);
  uint8_t reply_length = 0;
  uint8_t identity_length = 0;
  const int32_t r = CVSL_CALYPSO_OpenCard(technologies, type_bi, budget, pause, (which & 8) != 0 ? aid.data() : nullptr,
                                          static_cast<uint8_t>(aid_length), &kind, &select_status, reply.data(),
                                          &reply_length, &discover_status, identity.data(), &identity_length);
  Check(r <= 0);
  Check(identity_length <= CV_CALYPSO_IDENTITY_SIZE);
}

void Identity(corvane::fuzz::ScriptedExchange&, uint8_t pick) {
  if ((pick & 2) != 0) {
    // A firmware load of a small image: the reader's identity, the blocks
    // and the final record, each answered from the input.
    (void)CV_TOOL_LoadFirmware(CORVANE_FUZZ_FIRMWARE, nullptr);
    return;
  }
  const size_t size = (pick & 1) != 0 ? CV_PRODUCT_TEXT_SIZE : CV_FIRMWARE_TEXT_SIZE;
  std::vector<char> text(size, 'x');
  const int32_t r = (pick & 1) != 0 ? CV_TOOL_GetProductStr(text.data()) : CV_TOOL_GetFirmwareStr(text.data());
  if (r >= 0) {
    Check(static_cast<size_t>(r) < size);
    Check(text[static_cast<size_t>(r)] == '\0' && std::strlen(text.data()) == static_cast<size_t>(r));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  // Each input starts from no open sector and a FeliCa card just discovered.
  corvane::commands::mifare::TheState() = corvane::commands::mifare::State{};
  corvane::commands::RememberedFelicaCard& felica = corvane::commands::RememberedFelica();
  std::memcpy(felica.identifier, kIdm, sizeof kIdm);
  std::memcpy(felica.parameters, kPmm, sizeof kPmm);
  felica.fresh = true;
  rig.fake.ClearLog();
  rig.line.Reset(data, size);
  // A few calls an input, so that the state one leaves reaches the next.
  for (int call = 0; call < 8 && !rig.line.exhausted(); ++call) {
    const uint8_t pick = rig.line.Next();
    const size_t before = rig.line.exchanges();
    uint16_t status = 0;
    switch (pick >> 6) {
      case 0: status = Mifare(rig.line, pick); break;
      case 1: status = Felica(rig.line, pick); break;
      case 2: Calypso(rig.line, pick); break;
      default: Identity(rig.line, pick); break;
    }
    // A helper that refuses its arguments sends nothing.
    if (corvane::fuzz::ScriptedExchange::IsRefusalWord(status)) Check(rig.line.exchanges() == before);
  }
  return 0;
}
