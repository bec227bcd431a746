// FeliCa helpers: plain FeliCa commands to the last FeliCa card discovered,
// and block access and mutual authentication through the reader's FeliCa
// crypto module.
#include <cstring>

#include "reader/commands/felica_card.h"
#include "reader/link/exchange_claim.h"
#include "wce_corvane.h"

namespace corvane::commands {
namespace {

constexpr uint16_t kFrameSize = 236;
// Holds the outgoing command and then receives the reply: it is both the
// data and the reply buffer of every helper's exchange.
uint8_t g_frame[kFrameSize];

constexpr uint32_t kIdmSize = 8;
constexpr uint32_t kPmmSize = 8;
// Command (or response) code and IDm come before every plain command's
// parameters and every reply's data.
constexpr uint32_t kHeaderSize = 1 + kIdmSize;
constexpr uint32_t kReplyCountAt = kHeaderSize;

struct PlainCommand {
  uint8_t code;
  uint16_t parameter;  // of CV_ISO14443C_Transceive
  uint16_t time;
};

constexpr PlainCommand kRequestService{0x02, 800, 12};
constexpr PlainCommand kRequestResponse{0x04, 100, 2};
constexpr PlainCommand kReadWithoutEncryption{0x06, 2000, 30};
constexpr PlainCommand kWriteWithoutEncryption{0x08, 4000, 60};
constexpr PlainCommand kSearchServiceCode{0x0A, 100, 2};
constexpr PlainCommand kRequestSystemCode{0x0C, 100, 2};

constexpr uint32_t kMaxNodeBytes = 64;
// Longest plain parameters after the IDm: 227 + 9 fill the frame buffer.
constexpr uint32_t kMaxPlainBlockParameters = kFrameSize - kHeaderSize;

// Crypto-module requests of CV_FeliCRYPTO_Dispatch.
constexpr uint16_t kHandOver = 0x0080;
constexpr uint16_t kAuthenticateWithKey = 0x01E2;
constexpr uint16_t kAuthenticate = 0x0186;
constexpr uint16_t kModuleRead = 0x0088;
constexpr uint16_t kModuleWrite = 0x008A;
constexpr uint16_t kHandOverTime = 10;
constexpr uint16_t kModuleTime = 100;
constexpr uint32_t kMaxModuleData = kFrameSize;
constexpr int32_t kMinModuleReply = 2;
constexpr int32_t kMaxModuleReadReply = 200;
constexpr int32_t kMaxModuleWriteReply = 8;
// The two result bytes of mutual authentication end a 19-byte reply.
constexpr int32_t kAuthenticationReply = 19;
constexpr uint32_t kAuthenticationResultAt = 17;

constexpr int32_t kResultSize = 2;

// The helpers write their own status words; every helper refuses a caller
// without a status pointer (CV_E_NULL_OUTPUT) before anything else.
class StatusOut {
 public:
  explicit StatusOut(uint16_t* status) : status_(status) {}
  bool missing() const { return status_ == nullptr; }
  uint16_t* get() { return status_; }
  uint16_t value() const { return *status_; }
  // A refusal of the helper itself: result 0, the status word says why.
  int32_t Refuse(uint16_t word) {
    *status_ = word;
    return 0;
  }

 private:
  uint16_t* status_;
};

bool MissingInput(uint32_t length, const uint8_t* data) { return length != 0 && data == nullptr; }

struct Reply {
  bool accepted;   // the reply passed the checks of the exchange
  int32_t result;  // accepted: its length; else what the helper returns
};

// Frames code and IDm in front of the parameters already in g_frame from
// byte 9, sends them, and checks the reply: a failed exchange, the card's or
// reader's status word, then the reply's length, its response code and its
// IDm, in this order. Counts inside the reply are left to the caller.
Reply ExchangePlain(const PlainCommand& command, uint32_t parameter_length, int32_t min_reply, int32_t max_reply,
                    StatusOut& status) {
  const uint8_t* idm = RememberedFelica().identifier;
  g_frame[0] = command.code;
  std::memcpy(g_frame + 1, idm, kIdmSize);
  const int32_t result = CV_ISO14443C_Transceive(0, command.parameter, kHeaderSize + parameter_length, g_frame,
                                                 command.time, kFrameSize, g_frame, status.get());
  if (result < 0) return {false, result};
  if (status.value() != 0) return {false, 0};
  if (result < min_reply || result > max_reply) return {false, status.Refuse(CV_SW_FELICA_REPLY_LENGTH)};
  if (g_frame[0] != static_cast<uint8_t>(command.code + 1)) {
    return {false, status.Refuse(CV_SW_FELICA_RESPONSE_CODE)};
  }
  if (std::memcmp(g_frame + 1, idm, kIdmSize) != 0) return {false, status.Refuse(CV_SW_FELICA_IDM)};
  return {true, result};
}

// One request to the crypto module with its reply into the frame buffer;
// a reply length outside [min_reply, max_reply] is refused.
Reply ExchangeModule(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data, int32_t min_reply,
                     int32_t max_reply, StatusOut& status) {
  const int32_t result =
      CV_FeliCRYPTO_Dispatch(control, parameter, length, data, kModuleTime, kFrameSize, g_frame, status.get());
  if (result < 0) return {false, result};
  if (status.value() != 0) return {false, 0};
  if (result < min_reply || result > max_reply) return {false, status.Refuse(CV_SW_FELICA_MODULE_REPLY)};
  return {true, result};
}

// Hands the remembered card (IDm and PMm, already in frame bytes 0 to 15)
// over to the crypto module when a discovery has found it since the last
// hand-over. Returns false with the helper's result when that failed.
bool HandOverIfFresh(uint8_t control, StatusOut& status, int32_t& result) {
  RememberedFelicaCard& card = RememberedFelica();
  if (card.fresh == 0) return true;
  result =
      CV_FeliCRYPTO_Dispatch(control, kHandOver, kIdmSize + kPmmSize, g_frame, kHandOverTime, 0, nullptr, status.get());
  if (result < 0) return false;
  if (status.value() != 0) {
    result = 0;
    return false;  // still fresh: the next call hands the card over again
  }
  card.fresh = false;
  return true;
}

}  // namespace
}  // namespace corvane::commands

using corvane::commands::g_frame;
using corvane::commands::StatusOut;

extern "C" {

CV_API int32_t CV_FELICA_RequestService(uint32_t length, const uint8_t* node_codes, uint8_t* key_versions,
                                        uint16_t* status) {
  using namespace corvane::commands;
  StatusOut out(status);
  if (out.missing()) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  if (key_versions == nullptr || MissingInput(length, node_codes) || length % 2 != 0 || length > kMaxNodeBytes) {
    return out.Refuse(CV_SW_FELICA_ARGUMENTS);
  }
  const auto nodes = static_cast<uint8_t>(length / 2);
  g_frame[kHeaderSize] = nodes;
  if (length != 0) std::memcpy(g_frame + kHeaderSize + 1, node_codes, length);
  const auto expected = static_cast<int32_t>(kHeaderSize + 1 + length);
  const Reply reply = ExchangePlain(kRequestService, 1 + length, expected, expected, out);
  if (!reply.accepted) return reply.result;
  if (g_frame[kReplyCountAt] != nodes) return out.Refuse(CV_SW_FELICA_COUNT);
  if (length != 0) std::memcpy(key_versions, g_frame + kReplyCountAt + 1, length);
  return static_cast<int32_t>(length);
}

CV_API int32_t CV_FELICA_RequestResponse(uint8_t* mode, uint16_t* status) {
  using namespace corvane::commands;
  StatusOut out(status);
  if (out.missing()) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  if (mode == nullptr) return out.Refuse(CV_SW_FELICA_ARGUMENTS);
  const Reply reply = ExchangePlain(kRequestResponse, 0, kHeaderSize + 1, kHeaderSize + 1, out);
  if (!reply.accepted) return reply.result;
  *mode = g_frame[kHeaderSize];
  return 1;
}

CV_API int32_t CV_FELICA_MutualAuthentication(uint8_t control, uint16_t key_information, uint32_t length,
                                              const uint8_t* data, uint8_t* result, uint16_t* status) {
  using namespace corvane::commands;
  StatusOut out(status);
  if (out.missing()) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  if (result == nullptr || MissingInput(length, data)) return out.Refuse(CV_SW_FELICA_ARGUMENTS);
  const RememberedFelicaCard& card = RememberedFelica();
  std::memcpy(g_frame, card.identifier, kIdmSize);
  std::memcpy(g_frame + kIdmSize, card.parameters, kPmmSize);
  int32_t handed = 0;
  if (!HandOverIfFresh(control, out, handed)) return handed;

  // The key information travels only when its low byte says a key is named.
  const auto key_high = static_cast<uint8_t>(key_information >> 8);
  const auto key_low = static_cast<uint8_t>(key_information);
  const uint32_t prefix = key_low != 0 ? kIdmSize + 2 : kIdmSize;
  if (length > kFrameSize - prefix) return out.Refuse(CV_SW_FELICA_DATA_LENGTH);
  if (key_low != 0) {
    g_frame[kIdmSize] = key_high;
    g_frame[kIdmSize + 1] = key_low;
  }
  if (length != 0) std::memcpy(g_frame + prefix, data, length);
  const Reply reply = ExchangeModule(control, key_low != 0 ? kAuthenticateWithKey : kAuthenticate, prefix + length,
                                     g_frame, kAuthenticationReply, kFrameSize, out);
  if (!reply.accepted) return reply.result;
  result[0] = g_frame[kAuthenticationResultAt];
  result[1] = g_frame[kAuthenticationResultAt + 1];
  return kResultSize;
}

CV_API int32_t CV_FELICA_ReadBlock(uint8_t control, uint32_t length, const uint8_t* data, uint8_t* output,
                                   uint16_t* status) {
  using namespace corvane::commands;
  StatusOut out(status);
  if (out.missing()) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  if (output == nullptr || MissingInput(length, data)) return out.Refuse(CV_SW_FELICA_ARGUMENTS);
  if (control != CV_FELICA_PLAIN) {
    if (length > kMaxModuleData) return out.Refuse(CV_SW_FELICA_DATA_LENGTH);
    const Reply reply = ExchangeModule(control, kModuleRead, length, data, kMinModuleReply, kMaxModuleReadReply, out);
    if (!reply.accepted) return reply.result;
    std::memcpy(output, g_frame, static_cast<size_t>(reply.result));
    return reply.result;
  }
  if (length > kMaxPlainBlockParameters) return out.Refuse(CV_SW_FELICA_ARGUMENTS);
  if (length != 0) std::memcpy(g_frame + kHeaderSize, data, length);
  // Status flags, block count and at most 12 blocks of 16 bytes.
  const Reply reply = ExchangePlain(kReadWithoutEncryption, length, kHeaderSize + 2, kHeaderSize + 3 + 12 * 16, out);
  if (!reply.accepted) return reply.result;
  const int32_t count = reply.result - static_cast<int32_t>(kHeaderSize);
  std::memcpy(output, g_frame + kHeaderSize, static_cast<size_t>(count));
  return count;
}

CV_API int32_t CV_FELICA_WriteBlock(uint8_t control, uint32_t length, const uint8_t* data, uint8_t* flags,
                                    uint16_t* status) {
  using namespace corvane::commands;
  StatusOut out(status);
  if (out.missing()) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  if (flags == nullptr || MissingInput(length, data)) return out.Refuse(CV_SW_FELICA_ARGUMENTS);
  if (control != CV_FELICA_PLAIN) {
    if (length > kMaxModuleData) return out.Refuse(CV_SW_FELICA_DATA_LENGTH);
    const Reply reply = ExchangeModule(control, kModuleWrite, length, data, kMinModuleReply, kMaxModuleWriteReply, out);
    if (!reply.accepted) return reply.result;
    flags[0] = g_frame[0];
    flags[1] = g_frame[1];
    return kResultSize;
  }
  if (length > kMaxPlainBlockParameters) return out.Refuse(CV_SW_FELICA_ARGUMENTS);
  if (length != 0) std::memcpy(g_frame + kHeaderSize, data, length);
  const Reply reply = ExchangePlain(kWriteWithoutEncryption, length, kHeaderSize + 2, kHeaderSize + 2, out);
  if (!reply.accepted) return reply.result;
  flags[0] = g_frame[kHeaderSize];
  flags[1] = g_frame[kHeaderSize + 1];
  return kResultSize;
}

CV_API int32_t CV_FELICA_RequestSystemCode(uint8_t* codes, uint16_t* status) {
  using namespace corvane::commands;
  StatusOut out(status);
  if (out.missing()) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  if (codes == nullptr) return out.Refuse(CV_SW_FELICA_ARGUMENTS);
  // One to sixteen systems of 2 bytes after the count.
  const Reply reply = ExchangePlain(kRequestSystemCode, 0, kHeaderSize + 1 + 2, kHeaderSize + 1 + 32, out);
  if (!reply.accepted) return reply.result;
  // Full width: a count of 129 must not pass for one system.
  const int32_t code_bytes = 2 * g_frame[kReplyCountAt];
  if (reply.result != static_cast<int32_t>(kHeaderSize) + 1 + code_bytes) return out.Refuse(CV_SW_FELICA_COUNT);
  std::memcpy(codes, g_frame + kReplyCountAt + 1, static_cast<size_t>(code_bytes));
  return code_bytes;
}

CV_API int32_t CV_FELICA_SearchServiceCode(const uint8_t* index, uint8_t* output, uint16_t* status) {
  using namespace corvane::commands;
  StatusOut out(status);
  if (out.missing()) return CV_E_NULL_OUTPUT;
  const corvane::link::ExchangeClaim claim;
  if (!claim.held()) return CV_E_BUSY;
  if (index == nullptr || output == nullptr) return out.Refuse(CV_SW_FELICA_ARGUMENTS);
  g_frame[kHeaderSize] = index[0];
  g_frame[kHeaderSize + 1] = index[1];
  // A service code (2 bytes) or an area code with its end (4 bytes).
  const Reply reply = ExchangePlain(kSearchServiceCode, 2, kHeaderSize + 2, kHeaderSize + 4, out);
  if (!reply.accepted) return reply.result;
  const int32_t count = reply.result - static_cast<int32_t>(kHeaderSize);
  if (count % 2 != 0) return out.Refuse(CV_SW_FELICA_COUNT);
  std::memcpy(output, g_frame + kHeaderSize, static_cast<size_t>(count));
  return count;
}

}  // extern "C"
