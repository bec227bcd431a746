#include "sim/cards/sim_felica_card.h"

#include <algorithm>

#include "protocol/command_table.h"
#include "sim/reader/reader_model.h"
#include "sim/scenario/scenario.h"

namespace corvane::sim {

bool IsFelicaArea(uint16_t code) { return (code & 0x3E) == 0; }
bool IsFelicaService(uint16_t code) {
  const unsigned attribute = code & 0x3F;
  return attribute >= 0x08 && attribute <= 0x17;
}

namespace {

constexpr size_t kIdmSize = 8;
constexpr size_t kHeaderSize = 1 + kIdmSize;  // command or response code, IDm

// FeliCa command codes; the reply's code is one more.
constexpr uint8_t kRequestService = 0x02;
constexpr uint8_t kRequestResponse = 0x04;
constexpr uint8_t kReadWithoutEncryption = 0x06;
constexpr uint8_t kWriteWithoutEncryption = 0x08;
constexpr uint8_t kSearchServiceCode = 0x0A;
constexpr uint8_t kRequestSystemCode = 0x0C;

constexpr size_t kMaxNodes = 32;
constexpr size_t kMaxServicesPerRequest = 16;
constexpr uint16_t kNoNode = 0xFFFF;

// Status flag 2 of a refused block access; flag 1 is 0xFF for the request as
// a whole, else the place (from 1) of the block list element at fault.
constexpr uint8_t kWholeRequest = 0xFF;
constexpr uint8_t kServiceCount = 0xA1;
constexpr uint8_t kBlockCount = 0xA2;
constexpr uint8_t kServiceOrder = 0xA3;
constexpr uint8_t kServiceType = 0xA4;
constexpr uint8_t kNeedsKey = 0xA5;
constexpr uint8_t kNoService = 0xA6;
constexpr uint8_t kAccessMode = 0xA7;
constexpr uint8_t kBlockNumber = 0xA8;

// Crypto-module requests.
constexpr uint16_t kHandOver = 0x0080;
constexpr uint16_t kAuthenticate = 0x0186;
constexpr uint16_t kAuthenticateWithKey = 0x01E2;
constexpr uint16_t kModuleRead = 0x0088;
constexpr uint16_t kModuleWrite = 0x008A;

// A list of at most N entries held in place: a request names few services
// and blocks, and reading them allocates nothing.
template <typename T, size_t N>
class FixedList {
 public:
  void push_back(const T& v) { items_[size_++] = v; }  // callers keep to N
  size_t size() const { return size_; }
  const T& operator[](size_t k) const { return items_[k]; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }

 private:
  std::array<T, N> items_{};
  size_t size_ = 0;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
template <typename Out>
void PutLe16(Out& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

bool NeedsKey(uint16_t service) { return (service & 0x01) == 0; }
bool IsCyclic(uint16_t service) { return (service & 0x3C) == 0x0C; }
// Random and cyclic read/write and direct purse access take plain writes;
// read-only, cashback and decrement services do not.
bool Writable(uint16_t service) {
  const unsigned attribute = service & 0x3E;
  return attribute == 0x08 || attribute == 0x0C || attribute == 0x10;
}

FelicaService* FindService(FelicaContents& card, uint16_t code) {
  for (FelicaService& s : card.services)
    if (s.code == code) return &s;
  return nullptr;
}

std::optional<uint16_t> KeyVersion(const FelicaContents& card, uint16_t node) {
  for (const FelicaArea& a : card.areas)
    if (a.code == node) return a.key_version;
  for (const FelicaService& s : card.services)
    if (s.code == node) return s.key_version;
  return std::nullopt;
}

struct BlockAccess {
  FelicaService* service = nullptr;
  size_t number = 0;
};
using Flags2 = std::array<uint8_t, 2>;

// A block request after the IDm: service count, service codes, block count,
// block list, then (for a write) the block data.
struct AccessRequest {
  FixedList<BlockAccess, kFelicaMaxBlocksPerRequest> blocks;
  size_t data_at = 0;             // where block data would start
  std::optional<Flags2> refusal;  // status flags when refused
};

Flags2 Flags(uint8_t flag1, uint8_t flag2) { return {flag1, flag2}; }
AnswerData FlagsAnswer(const Flags2& flags) { return {flags[0], flags[1]}; }

// Empty optional when the bytes cannot be a request at all: the card does
// not answer those.
std::optional<AccessRequest> ParseAccess(FelicaContents& card, const uint8_t* p, size_t n, bool key_allowed,
                                         bool write) {
  AccessRequest req;
  if (n < 1) return std::nullopt;
  const size_t service_count = p[0];
  if (service_count == 0 || service_count > kMaxServicesPerRequest) {
    req.refusal = Flags(kWholeRequest, kServiceCount);
    return req;
  }
  size_t at = 1;
  if (at + 2 * service_count >= n) return std::nullopt;
  FixedList<uint16_t, kMaxServicesPerRequest> codes;
  for (size_t k = 0; k < service_count; ++k, at += 2) codes.push_back(Le16(p + at));
  const size_t block_count = p[at++];
  if (block_count == 0 || block_count > kFelicaMaxBlocksPerRequest) {
    req.refusal = Flags(kWholeRequest, kBlockCount);
    return req;
  }
  struct Element {
    uint8_t order = 0, access_mode = 0;
    size_t number = 0;
  };
  FixedList<Element, kFelicaMaxBlocksPerRequest> elements;
  for (size_t k = 0; k < block_count; ++k) {
    if (at >= n) return std::nullopt;
    const uint8_t head = p[at];
    // Bit 7 set: a 2-byte element with a 1-byte block number; else 3 bytes.
    const size_t size = (head & 0x80) != 0 ? 2 : 3;
    if (at + size > n) return std::nullopt;
    const size_t number = size == 2 ? p[at + 1] : Le16(p + at + 1);
    elements.push_back({static_cast<uint8_t>(head & 0x0F), static_cast<uint8_t>((head >> 4) & 0x07), number});
    at += size;
  }
  req.data_at = at;
  if (!write && at != n) return std::nullopt;

  FixedList<FelicaService*, kMaxServicesPerRequest> services;
  for (uint16_t code : codes) {
    FelicaService* s = IsFelicaService(code) ? FindService(card, code) : nullptr;
    if (s == nullptr) {
      req.refusal = Flags(kWholeRequest, kNoService);
      return req;
    }
    if (NeedsKey(code) && !key_allowed) {
      req.refusal = Flags(kWholeRequest, kNeedsKey);
      return req;
    }
    if (write && !Writable(code)) {
      req.refusal = Flags(kWholeRequest, kServiceType);
      return req;
    }
    services.push_back(s);
  }
  if (write && n - at != kFelicaBlockSize * block_count) {
    req.refusal = Flags(kWholeRequest, kBlockCount);
    return req;
  }
  for (size_t k = 0; k < elements.size(); ++k) {
    const Element& e = elements[k];
    const auto place = static_cast<uint8_t>(k + 1);
    if (e.order >= services.size()) {
      req.refusal = Flags(place, kServiceOrder);
      return req;
    }
    if (e.access_mode != 0) {
      req.refusal = Flags(place, kAccessMode);
      return req;
    }
    FelicaService* s = services[e.order];
    // A cyclic service is written at its newest record, block 0, only.
    if (e.number >= s->blocks.size() || (write && IsCyclic(s->code) && e.number != 0)) {
      req.refusal = Flags(place, kBlockNumber);
      return req;
    }
    req.blocks.push_back({s, e.number});
  }
  return req;
}

// Status flags, block count and blocks; or the refusal's flags. A block
// that cannot be read refuses the request, or sets reader_status to the
// status word the reader answers instead.
std::optional<AnswerData> ReadBlocks(FelicaContents& card, const uint8_t* p, size_t n, bool key_allowed,
                                     uint16_t& reader_status) {
  auto req = ParseAccess(card, p, n, key_allowed, false);
  if (!req) return std::nullopt;
  if (req->refusal) return FlagsAnswer(*req->refusal);
  for (size_t k = 0; k < req->blocks.size(); ++k) {
    const BlockAccess& b = req->blocks[k];
    const std::optional<FelicaReadFault>& fault = b.service->read_fault;
    if (!fault || fault->block != b.number) continue;
    if (fault->status != 0) {
      reader_status = fault->status;
      return AnswerData{};
    }
    return FlagsAnswer(Flags(static_cast<uint8_t>(k + 1), fault->flag2));
  }
  AnswerData out = {0x00, 0x00, static_cast<uint8_t>(req->blocks.size())};
  for (const BlockAccess& b : req->blocks) {
    const Bytes& block = b.service->blocks[b.number];
    out.append(block.data(), block.size());
  }
  return out;
}

// Status flags: 00 00 once every block is written, else the refusal's and
// nothing written.
std::optional<AnswerData> WriteBlocks(FelicaContents& card, const uint8_t* p, size_t n, bool key_allowed) {
  auto req = ParseAccess(card, p, n, key_allowed, true);
  if (!req) return std::nullopt;
  if (req->refusal) return FlagsAnswer(*req->refusal);
  const uint8_t* data = p + req->data_at;
  for (const BlockAccess& b : req->blocks) {
    std::vector<Bytes>& blocks = b.service->blocks;
    if (IsCyclic(b.service->code)) {
      // The newest record becomes block 0; the oldest falls off the end.
      std::rotate(blocks.rbegin(), blocks.rbegin() + 1, blocks.rend());
    }
    blocks[b.number].assign(data, data + kFelicaBlockSize);
    data += kFelicaBlockSize;
  }
  return FlagsAnswer(Flags(0x00, 0x00));
}

// The card's tree in the order Search Service Code walks it.
std::vector<Bytes> SearchOrder(const FelicaContents& card) {
  struct Node {
    uint16_t code;
    Bytes answer;
  };
  std::vector<Node> nodes;
  for (const FelicaArea& a : card.areas) {
    Bytes answer;
    PutLe16(answer, a.code);
    PutLe16(answer, a.end);
    nodes.push_back({a.code, answer});
  }
  for (const FelicaService& s : card.services) {
    Bytes answer;
    PutLe16(answer, s.code);
    nodes.push_back({s.code, answer});
  }
  std::stable_sort(nodes.begin(), nodes.end(), [](const Node& x, const Node& y) { return x.code < y.code; });
  std::vector<Bytes> out;
  for (Node& node : nodes) out.push_back(std::move(node.answer));
  return out;
}

// The reply data of one plain command, or nothing when the card ignores it;
// reader_status set when the reader answers a status word instead.
std::optional<AnswerData> CommandData(FelicaContents& card, const Bytes& frame, uint16_t& reader_status) {
  const uint8_t* p = frame.data() + kHeaderSize;
  const size_t n = frame.size() - kHeaderSize;
  switch (frame[0]) {
    case kRequestService: {
      if (n < 1) return std::nullopt;
      const size_t nodes = p[0];
      if (nodes == 0 || nodes > kMaxNodes || n != 1 + 2 * nodes) return std::nullopt;
      AnswerData out = {static_cast<uint8_t>(nodes)};
      for (size_t k = 0; k < nodes; ++k) PutLe16(out, KeyVersion(card, Le16(p + 1 + 2 * k)).value_or(kNoNode));
      return out;
    }
    case kRequestResponse:
      if (n != 0) return std::nullopt;
      return AnswerData{card.mode};
    case kReadWithoutEncryption: return ReadBlocks(card, p, n, false, reader_status);
    case kWriteWithoutEncryption: return WriteBlocks(card, p, n, false);
    case kSearchServiceCode: {
      if (n != 2) return std::nullopt;
      const std::vector<Bytes> order = SearchOrder(card);
      const size_t index = Le16(p);
      if (index >= order.size()) return AnswerData{0xFF, 0xFF};  // past the end
      return AnswerData(order[index]);
    }
    case kRequestSystemCode: {
      if (n != 0) return std::nullopt;
      AnswerData out = {static_cast<uint8_t>(card.system_codes.size())};
      for (uint16_t code : card.system_codes) {
        out.push_back(static_cast<uint8_t>(code >> 8));
        out.push_back(static_cast<uint8_t>(code));
      }
      return out;
    }
    default: return std::nullopt;
  }
}

Answer Ok(uint16_t status) { return Answer{status, {}, false}; }
Answer Ok(uint16_t status, const AnswerData& data) { return Answer{status, data, false}; }

// The target card while it is still the one the discovery found, or the
// status word of a reader that reaches none.
FelicaCard* TargetCard(Field& field, std::optional<FelicaTarget> target, uint64_t now_ms, uint16_t& why_not) {
  if (!target || field.card(target->card).as<FelicaCard>() == nullptr) {
    why_not = status::kNoCard;
    return nullptr;
  }
  if (!field.Present(target->card, now_ms) || field.Epoch(target->card) != target->epoch) {
    why_not = status::kCardMute;
    return nullptr;
  }
  return field.card(target->card).as<FelicaCard>();
}

bool SameIdm(const FelicaCard& card, const uint8_t* idm) { return std::equal(card.idm.begin(), card.idm.end(), idm); }

bool HasModule(const ReaderIdentity& identity, uint8_t control) {
  const uint8_t slot = control & 0x0F;
  return std::find(identity.sam_slots.begin(), identity.sam_slots.end(), slot) != identity.sam_slots.end();
}

}  // namespace

Answer FelicaTransceive(const Request& r, Field& field, std::optional<FelicaTarget> target, uint64_t now_ms) {
  uint16_t why_not = 0;
  FelicaCard* card = TargetCard(field, target, now_ms, why_not);
  if (card == nullptr) return Ok(why_not);
  // Every frame names the card it is for; another card's frame, a broken one
  // or a command this card does not know gets no reply.
  if (r.data.size() < kHeaderSize || !SameIdm(*card, r.data.data() + 1)) return Ok(status::kCardMute);
  uint16_t reader_status = 0;
  const std::optional<AnswerData> data = CommandData(card->contents, r.data, reader_status);
  if (reader_status != 0) return Ok(reader_status);
  if (!data) return Ok(status::kCardMute);
  Answer a = Ok(status::kTagOk, {static_cast<uint8_t>(r.data[0] + 1)});
  a.data.append(card->idm.data(), card->idm.size());
  a.data.append(data->data(), data->size());
  return a;
}

Answer FelicaCryptoModule::Command(const Request& r, const ReaderIdentity& identity) {
  if (!HasModule(identity, r.control)) return Ok(status::kNoModule);
  if (r.code == protocol::cmd::FeliCRYPTO_Exit) {
    handed_over_.reset();
    session_.reset();
  }
  return Ok(status::kTagOk);
}

Answer FelicaCryptoModule::Dispatch(const Request& r, const ReaderIdentity& identity, Field& field,
                                    std::optional<FelicaTarget> target, uint64_t now_ms) {
  if (!HasModule(identity, r.control)) return Ok(status::kNoModule);
  switch (r.parameter) {
    case kHandOver:
      if (r.data.size() != 2 * kIdmSize) return Ok(status::kWrongLength);
      handed_over_.emplace();
      std::copy(r.data.begin(), r.data.end(), handed_over_->begin());
      session_.reset();
      return Ok(status::kTagOk);
    case kAuthenticate:
    case kAuthenticateWithKey: {
      const size_t prefix = r.parameter == kAuthenticateWithKey ? kIdmSize + 2 : kIdmSize;
      if (r.data.size() < prefix) return Ok(status::kWrongLength);
      // The module authenticates only the card it was handed.
      if (!handed_over_ || !std::equal(r.data.begin(), r.data.begin() + kIdmSize, handed_over_->begin()))
        return Ok(status::kNotAllowed);
      uint16_t why_not = 0;
      FelicaCard* card = TargetCard(field, target, now_ms, why_not);
      if (card == nullptr) return Ok(why_not);
      if (!SameIdm(*card, r.data.data())) return Ok(status::kCardMute);
      session_ = target;
      Answer a = Ok(status::kTagOk, card->idm);
      a.data.append(card->pmm.data(), card->pmm.size());
      a.data.push_back(0x00);
      a.data.insert(a.data.end(), card->contents.authentication_result.begin(),
                    card->contents.authentication_result.end());
      return a;
    }
    case kModuleRead:
    case kModuleWrite: {
      uint16_t why_not = 0;
      FelicaCard* card = TargetCard(field, target, now_ms, why_not);
      if (card == nullptr) return Ok(why_not);
      if (!session_ || session_->card != target->card || session_->epoch != target->epoch)
        return Ok(status::kNotAllowed);
      uint16_t reader_status = 0;
      const std::optional<AnswerData> out =
          r.parameter == kModuleRead ? ReadBlocks(card->contents, r.data.data(), r.data.size(), true, reader_status)
                                     : WriteBlocks(card->contents, r.data.data(), r.data.size(), true);
      if (reader_status != 0) return Ok(reader_status);
      if (!out) return Ok(status::kWrongLength);
      return Ok(status::kTagOk, *out);
    }
    default: return Ok(status::kWrongParameter);
  }
}

}  // namespace corvane::sim
