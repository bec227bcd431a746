#include "sim/reader/reader_model.h"

#include <algorithm>

#include "protocol/command_table.h"
#include "sim/cards/calypso_cases.h"

namespace corvane::sim {

Field::Field(std::vector<Card> cards) {
  for (auto& c : cards) slots_.push_back(Slot{std::move(c), std::nullopt, 0});
}

std::optional<size_t> Field::Find(const std::string& name) const {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].card.name == name) return i;
  return std::nullopt;
}

bool Field::Present(size_t i, uint64_t now_ms) const {
  const Slot& s = slots_[i];
  if (s.forced) return *s.forced;
  if (!s.card.present) return false;
  return now_ms >= s.card.enter_ms && (!s.card.leave_ms || now_ms < *s.card.leave_ms);
}

void Field::Place(size_t i, uint64_t now_ms) {
  if (!Present(i, now_ms)) ++slots_[i].epoch;
  slots_[i].forced = true;
}

void Field::Remove(size_t i) { slots_[i].forced = false; }

namespace {

bool TakesIso14443_4(const Card& c) {
  if (const TypeACard* a = c.type_a()) return (a->sak & 0x20) != 0;
  if (const auto* b = c.as<TypeBCard>()) return (b->protocol_info[1] & 0x01) != 0;
  return c.as<TypeBICard>() != nullptr;
}

bool AnswersPoll(const Card& c, uint8_t type_code) {
  const FelicaCard* felica = c.as<FelicaCard>();
  switch (type_code) {
    case 1: return c.technology() == Technology::kIso14443A;
    case 2: return c.technology() == Technology::kIso14443B;
    case 3: return c.technology() == Technology::kIso14443BI;
    case 4: return c.technology() == Technology::kAskCts;
    case 5: return felica && felica->rate212;
    case 6: return felica && felica->rate424;
    case 7: return c.technology() == Technology::kStSri;
    default: return false;
  }
}

// The identity bytes whose first four a read through the security module
// names the card by (a card that takes ISO/IEC 14443-4); null for others.
const Bytes* CardSerial(const Card& c) {
  if (const TypeACard* a = c.type_a()) return &a->uid;
  if (const auto* b = c.as<TypeBCard>()) return &b->pupi;
  if (const auto* bi = c.as<TypeBICard>()) return &bi->serial;
  return nullptr;
}

void Append(AnswerData& out, const Bytes& more) { out.append(more.data(), more.size()); }

void AppendTypeA(AnswerData& r, const TypeACard& a) {
  r.push_back(static_cast<uint8_t>(a.uid.size()));
  Append(r, a.uid);
  r.push_back(a.sak);
  // A card that takes ISO/IEC 14443-4 has been sent RATS: its answer follows.
  if (a.sak & 0x20) Append(r, a.ats);
}

Answer Ok(uint16_t status) { return Answer{status, {}, false}; }
Answer Ok(uint16_t status, const AnswerData& data) { return Answer{status, data, false}; }

}  // namespace

AnswerData DiscoveryReply(const Card& c, uint8_t type_code) {
  AnswerData r;
  r.push_back(type_code);
  std::visit(Overloaded{
                 [&](const TypeACard& a) { AppendTypeA(r, a); },
                 [&](const MifareClassicCard& m) { AppendTypeA(r, m.type_a); },
                 [&](const TypeBCard& b) {
                   Append(r, b.pupi);
                   Append(r, b.app_data);
                   Append(r, b.protocol_info);
                   r.push_back(b.mbli_cid);
                 },
                 [&](const TypeBICard& bi) {
                   Append(r, bi.serial);
                   r.push_back(bi.verlog);
                   r.push_back(bi.config);
                   Append(r, bi.atr);
                 },
                 [&](const AskCtsCard& k) { Append(r, k.serial); },
                 [&](const FelicaCard& f) {
                   Append(r, f.idm);
                   Append(r, f.pmm);
                   Append(r, f.system_code);
                 },
                 [&](const StSriCard& s) { Append(r, s.uid); },
                 [&](const Iso15693Card&) {},
             },
             c.record);
  return r;
}

void ReaderModel::ResetField() {
  mifare_.Reset();
  active_.reset();
  card_.Reset();
  std::fill(tags_.begin(), tags_.end(), TagState{});
  felica_module_.EndSession();
}

std::optional<FelicaTarget> ReaderModel::FelicaTargetNow() const {
  if (mode_ != Mode::kIso14443 || !active_) return std::nullopt;
  return FelicaTarget{active_->card, active_->epoch};
}

Answer ReaderModel::Handle(const Request& r, uint64_t now_ms) {
  // The reader's frame holds no more answer data than a request carries; a
  // longer answer (a big file, many blocks) is refused instead of sent with a
  // length that may not even fit its 16-bit field.
  Answer a = Dispatch(r, now_ms);
  if (a.data.overflowed() || a.data.size() > kMaxRequestData) return Ok(status::kWrongLength);
  return a;
}

Answer ReaderModel::Dispatch(const Request& r, uint64_t now_ms) {
  const bool may_stay_silent = (r.control & protocol::frame::kSilenceAllowed) != 0 && identity_.silent_when_allowed;
  switch (r.code) {
    case protocol::cmd::FirmwareBlock: return loader_.Handle(r, identity_);
    case protocol::cmd::Get_SysInfo:
      if (r.parameter == 0) loader_.Prepare();
      return SystemInfo(r);
    case protocol::cmd::Set_SysModes:
      if (r.parameter == 3) loader_.Prepare();
      return Ok(status::kOk);
    case protocol::cmd::Get_SysValue:
    case protocol::cmd::Set_BaudRate:
    case protocol::cmd::Connect_Reader:
    case protocol::cmd::Disconnect_Reader: return Ok(status::kOk);
    case protocol::cmd::Stop_Reader:
    case protocol::cmd::Reset_Reader: {
      mode_ = Mode::kOff;
      ResetField();
      for (auto& module : modules_) module.reset();
      if (may_stay_silent) return Answer{0, {}, true};
      return Ok(status::kOk);
    }
    case protocol::cmd::Set_RFDriver: return RfDriver(r);
    case protocol::cmd::ISO14443A_Request: return RequestA(now_ms, false);
    case protocol::cmd::ISO14443A_Anticollision: return RequestA(now_ms, true);
    case protocol::cmd::ISO14443B_Request: return RequestB(now_ms);
    // The transceive commands carry a command APDU to the activated card:
    // its response data come back, its status word as the reader's.
    case protocol::cmd::ISO14443A_Transceive:
    case protocol::cmd::ISO14443B_Transceive:
    case protocol::cmd::ISO14443Bi_Transceive:
    case protocol::cmd::ISO14443AB_Multransceive: return CardApdu(r, now_ms);
    case protocol::cmd::SAM_Init: return ModuleStart(r);
    case protocol::cmd::SAM_Exit: return ModuleStop(r);
    case protocol::cmd::SAM_Transceive: return ModuleApdu(r);
    // FeliCa frames and the FeliCa crypto module reach the card that the
    // last discovery found, while the RF session lasts.
    case protocol::cmd::ISO14443C_Transceive: return FelicaTransceive(r, field_, FelicaTargetNow(), now_ms);
    case protocol::cmd::FeliCRYPTO_Dispatch:
      return felica_module_.Dispatch(r, identity_, field_, FelicaTargetNow(), now_ms);
    case protocol::cmd::FeliCRYPTO_Init:
    case protocol::cmd::FeliCRYPTO_Exit:
    case protocol::cmd::FeliCRYPTO_Setup:
    case protocol::cmd::FeliCRYPTO_LoadKey: return felica_module_.Command(r, identity_);
    case protocol::cmd::ISO14443B_Setup:
    case protocol::cmd::ISO14443Bi_APGen:
    case protocol::cmd::ISO14443Bi_Attrib:
    case protocol::cmd::ISO14443Bi_DiscWait: return Ok(status::kOk);
    case protocol::cmd::ISO15693_Inventory: return Inventory(r, now_ms);
    case protocol::cmd::ISO15693_SetICState: return Ok(status::kTagOk);
    case protocol::cmd::ISO15693_Transceive: return Iso15693(r, now_ms);
    case protocol::cmd::SCARD_Discover: return Discover(r, now_ms);
    case protocol::cmd::CALYPSO_Select: return CalypsoSelect(r, now_ms);
    case protocol::cmd::CALYPSO_ReadRecords: return CalypsoReadRecords(r, now_ms);
    case protocol::cmd::MFCRYPTO_Select:
      // Selecting a card works the type A field, as a request does.
      if (mode_ == Mode::kIso15693) ResetField();
      mode_ = Mode::kIso14443;
      return mifare_.Handle(r, field_, now_ms);
    case protocol::cmd::MFCRYPTO_Init:
    case protocol::cmd::MFCRYPTO_Exit:
    case protocol::cmd::MFCRYPTO_Authenticate:
    case protocol::cmd::MFCRYPTO_Read:
    case protocol::cmd::MFCRYPTO_Write:
    case protocol::cmd::MFCRYPTO_Increment:
    case protocol::cmd::MFCRYPTO_Decrement:
    case protocol::cmd::MFCRYPTO_Restore:
    case protocol::cmd::MFCRYPTO_Transfer:
    case protocol::cmd::MFCRYPTO_LoadKey: return mifare_.Handle(r, field_, now_ms);
    case protocol::cmd::CALYPSO_Deselect:
      active_.reset();
      card_.Reset();
      return Ok(status::kOk);
    default: return Ok(status::kUnknownCommand);
  }
}

Answer ReaderModel::SystemInfo(const Request& r) {
  switch (r.parameter) {
    case 0: return Ok(status::kOk, identity_.selector0);
    case 4: return Ok(status::kOk, AnswerData(identity_.serial.begin(), identity_.serial.end()));
    case 8: return Ok(status::kOk, LayoutAnswer(identity_));
    case 128: return Ok(status::kOk, FirmwareAnswer(identity_));
    default: return Ok(status::kWrongParameter);
  }
}

Answer ReaderModel::RfDriver(const Request& r) {
  switch (r.parameter) {
    case 31:  // field off: every card loses power and starts afresh
      mode_ = Mode::kOff;
      ResetField();
      break;
    case 8:
      ResetField();
      mode_ = Mode::kIso15693;
      break;
    default:
      if (mode_ != Mode::kIso14443) ResetField();
      mode_ = Mode::kIso14443;
      break;
  }
  return Ok(status::kOk);
}

Answer ReaderModel::Discover(const Request& r, uint64_t now_ms) {
  // Poll list: three header bytes, entries of a type code given twice, 0x00.
  const Bytes& d = r.data;
  if (d.size() < 4) return Ok(status::kWrongLength);
  // The entries' type codes stay where they are in the request.
  size_t entries = 0;
  size_t k = 3;
  for (;;) {
    if (k >= d.size()) return Ok(status::kWrongLength);
    if (d[k] == 0x00) break;
    if (k + 1 >= d.size()) return Ok(status::kWrongLength);
    ++entries;
    k += 2;
  }
  if (mode_ != Mode::kIso14443) ResetField();
  mode_ = Mode::kIso14443;
  active_.reset();
  card_.Reset();
  mifare_.Reset();
  for (size_t e = 0; e < entries; ++e) {
    const uint8_t code = d[3 + 2 * e];
    for (size_t i = 0; i < field_.size(); ++i) {
      if (!field_.Present(i, now_ms) || !AnswersPoll(field_.card(i), code)) continue;
      active_ = Active{i, field_.Epoch(i)};
      return Ok(status::kOk, DiscoveryReply(field_.card(i), code));
    }
  }
  // A real reader has tried every technology of the list by now.
  return NoCard(entries);
}

Answer ReaderModel::NoCard(size_t technologies) const {
  Answer a = Ok(status::kNoCard);
  a.busy_us =
      static_cast<uint32_t>(std::min<uint64_t>(uint64_t{identity_.poll_entry_ms} * 1000 * technologies, kMaxPollUs));
  return a;
}

Answer ReaderModel::RequestA(uint64_t now_ms, bool anticollision) {
  if (mode_ == Mode::kIso15693) ResetField();
  mode_ = Mode::kIso14443;
  for (size_t i = 0; i < field_.size(); ++i) {
    const TypeACard* a = field_.card(i).type_a();
    if (!a || !field_.Present(i, now_ms)) continue;
    if (!anticollision) return Ok(status::kOk, a->atqa);
    // Cascade level 1: the first UID bytes (behind the cascade tag for longer
    // UIDs) and their XOR.
    AnswerData out;
    if (a->uid.size() == 4) {
      out = a->uid;
    } else {
      out = {0x88, a->uid[0], a->uid[1], a->uid[2]};
    }
    out.push_back(static_cast<uint8_t>(out[0] ^ out[1] ^ out[2] ^ out[3]));
    return Ok(status::kOk, out);
  }
  return NoCard(1);
}

Answer ReaderModel::RequestB(uint64_t now_ms) {
  if (mode_ == Mode::kIso15693) ResetField();
  mode_ = Mode::kIso14443;
  for (size_t i = 0; i < field_.size(); ++i) {
    const TypeBCard* b = field_.card(i).as<TypeBCard>();
    if (!b || !field_.Present(i, now_ms)) continue;
    AnswerData atqb = {0x50};
    Append(atqb, b->pupi);
    Append(atqb, b->app_data);
    Append(atqb, b->protocol_info);
    return Ok(status::kOk, atqb);
  }
  return NoCard(1);
}

std::optional<size_t> ReaderModel::ActiveCard(uint64_t now_ms, uint16_t& why_not) {
  if (!active_ || mode_ != Mode::kIso14443) {
    why_not = status::kNoCard;
    return std::nullopt;
  }
  if (!field_.Present(active_->card, now_ms) || field_.Epoch(active_->card) != active_->epoch) {
    // It left the field: no answer comes back any more, also after it returns,
    // until it is discovered again.
    active_.reset();
    card_.Reset();
    why_not = status::kCardMute;
    return std::nullopt;
  }
  if (!TakesIso14443_4(field_.card(active_->card))) {
    why_not = status::kCardMute;
    return std::nullopt;
  }
  return active_->card;
}

Answer ReaderModel::CalypsoSelect(const Request& r, uint64_t now_ms) {
  uint16_t why = 0;
  auto index = ActiveCard(now_ms, why);
  if (!index) return Ok(why);
  const CalypsoApplication* app = field_.card(*index).calypso();
  card_.Reset();
  const uint8_t p1 = static_cast<uint8_t>(r.parameter >> 8);
  uint16_t sw = 0;
  Df target = Df::kNone;
  if (p1 == 0x04) {
    if (r.data.empty()) return Ok(status::kWrongLength);
    // A name matches in full or as its beginning, as cards allow.
    bool match =
        app && r.data.size() <= app->name.size() && std::equal(r.data.begin(), r.data.end(), app->name.begin());
    if (!match) return Ok(status::kFileNotFound);
    sw = app->select_status;
    target = Df::kApplication;
  } else if (p1 == 0x00) {
    if (r.data.size() != 2) return Ok(status::kWrongLength);
    if (r.data[0] != 0x3F || r.data[1] != 0x00 || !app) return Ok(status::kFileNotFound);
    sw = app->master_status;
    target = Df::kMasterFile;
  } else {
    return Ok(status::kWrongParameter);
  }
  // Success and warnings (0x62xx, 0x63xx) come with the FCI; errors without.
  const uint8_t sw1 = static_cast<uint8_t>(sw >> 8);
  if (sw1 == 0x90 || sw1 == 0x62 || sw1 == 0x63) {
    card_.df = target;
    return Ok(sw, SelectionReply(*app, target == Df::kMasterFile));
  }
  return Ok(sw);
}

Answer ReaderModel::CalypsoReadRecords(const Request& r, uint64_t now_ms) {
  uint16_t why = 0;
  auto index = ActiveCard(now_ms, why);
  if (!index) return Ok(why);
  const Card& c = field_.card(*index);
  if (card_.df == Df::kNone || !c.calypso()) return Ok(status::kNotAllowed);
  const CalypsoApplication& app = *c.calypso();
  auto find_file = [&](uint8_t sfi) -> const CalypsoFile* {
    for (const auto& f : app.files)
      if (f.sfi != 0 && f.sfi == sfi) return &f;
    return nullptr;
  };
  const uint8_t slot = r.control & 0x0F;
  if (slot == 0x0F) {
    // Plain: record size, then the record numbers wanted.
    if (r.data.size() < 2) return Ok(status::kWrongLength);
    const CalypsoFile* f = find_file(static_cast<uint8_t>(r.parameter));
    if (!f || r.parameter > 0xFF) return Ok(status::kFileNotFound);
    if (f->answer) return Ok(status::kOk, *f->answer);
    const size_t size = r.data[0];
    AnswerData out;
    for (size_t k = 1; k < r.data.size(); ++k) {
      const size_t number = r.data[k];
      if (number == 0 || number > f->records.size()) return Ok(status::kRecordNotFound, out);
      // Each record cut or padded to the size asked for (0: as it is).
      const Bytes& rec = f->records[number - 1];
      const size_t keep = size == 0 ? rec.size() : std::min(size, rec.size());
      out.append(rec.data(), keep);
      if (size > keep) out.resize(out.size() + (size - keep), 0x00);
    }
    return Ok(status::kOk, out);
  }
  // Through the security module in that slot: the card's first four serial
  // bytes and the file, read in a secure session at the level in the parameter.
  if (std::find(identity_.sam_slots.begin(), identity_.sam_slots.end(), slot) == identity_.sam_slots.end())
    return Ok(status::kNoModule);
  if (r.data.size() != 5) return Ok(status::kWrongLength);
  if ((r.parameter & 0x0800) == 0) return Ok(status::kWrongParameter);
  const Bytes* serial = CardSerial(c);
  if (!serial || serial->size() < 4 || !std::equal(r.data.begin(), r.data.begin() + 4, serial->begin()))
    return Ok(status::kNotAllowed);
  const CalypsoFile* f = find_file(r.data[4]);
  if (!f) return Ok(status::kFileNotFound);
  AnswerData out;
  for (const auto& rec : f->records) Append(out, rec);
  return Ok(status::kOk, out);
}

Answer ReaderModel::CardApdu(const Request& r, uint64_t now_ms) {
  if (identity_.loopback) return Ok(status::kOk, r.data);
  uint16_t why = 0;
  auto index = ActiveCard(now_ms, why);
  if (!index) return Ok(why);
  Card& c = field_.card(*index);
  bool reached = false;
  switch (r.code) {
    case protocol::cmd::ISO14443A_Transceive: reached = c.type_a() != nullptr; break;
    case protocol::cmd::ISO14443B_Transceive: reached = c.as<TypeBCard>() != nullptr; break;
    case protocol::cmd::ISO14443Bi_Transceive: reached = c.as<TypeBICard>() != nullptr; break;
    default: reached = c.type_a() != nullptr || c.as<TypeBCard>() != nullptr; break;
  }
  // A frame of another technology finds no card to answer it.
  if (!reached) return Ok(status::kNoCard);
  return AnswerApdu(c.calypso(), *c.apdu(), card_, r.data.data(), r.data.size());
}

std::optional<ApduSession>* ReaderModel::Module(const Request& r) {
  const uint8_t slot = r.control & 0x0F;
  if (slot >= modules_.size()) return nullptr;
  if (std::find(identity_.sam_slots.begin(), identity_.sam_slots.end(), slot) == identity_.sam_slots.end())
    return nullptr;
  return &modules_[slot];
}

Answer ReaderModel::ModuleStart(const Request& r) {
  auto* module = Module(r);
  if (!module) return Ok(status::kNoModule);
  // A fresh start: nothing selected; the challenges go on.
  if (!*module) *module = ApduSession{};
  (*module)->Reset();
  return Ok(status::kOk, identity_.sam.atr);
}

Answer ReaderModel::ModuleStop(const Request& r) {
  auto* module = Module(r);
  if (!module) return Ok(status::kNoModule);
  module->reset();
  return Ok(status::kOk);
}

Answer ReaderModel::ModuleApdu(const Request& r) {
  auto* module = Module(r);
  if (!module) return Ok(status::kNoModule);
  // A module that was not started does not answer.
  if (!*module) return Ok(status::kNoCard);
  const CalypsoApplication* app = identity_.sam.application ? &*identity_.sam.application : nullptr;
  return AnswerApdu(app, identity_.sam.apdu, **module, r.data.data(), r.data.size());
}

ReaderModel::TagState& ReaderModel::Tag(size_t card) {
  if (tags_.size() < field_.size()) tags_.resize(field_.size());
  TagState& t = tags_[card];
  if (t.epoch != field_.Epoch(card)) t = TagState{field_.Epoch(card), false, false};
  return t;
}

Answer ReaderModel::Inventory(const Request& r, uint64_t now_ms) {
  if (mode_ != Mode::kIso15693) return Ok(status::kNoCard);
  if (r.data.empty()) return Ok(status::kWrongLength);
  const size_t mask_bits = r.data[0];
  if (r.data.size() != (mask_bits + 7) / 8 + 1) return Ok(status::kWrongLength);
  AnswerData out;
  // The reply limit of the inventory holds 16 answers of 10 bytes.
  for (size_t i = 0; i < field_.size() && out.size() < 160; ++i) {
    const Iso15693Card* t = field_.card(i).as<Iso15693Card>();
    if (!t || !field_.Present(i, now_ms) || Tag(i).quiet) continue;
    bool match = true;
    // The mask is compared with the UID from its first (least significant) bit.
    for (size_t b = 0; b < mask_bits && match; ++b) {
      const int uid_bit = b / 8 < t->uid.size() ? (t->uid[b / 8] >> (b % 8)) & 1 : 0;
      match = uid_bit == ((r.data[1 + b / 8] >> (b % 8)) & 1);
    }
    if (!match) continue;
    out.push_back(0x00);
    out.push_back(t->dsfid);
    Append(out, t->uid);
  }
  if (out.empty()) return NoCard(1);
  return Ok(status::kTagOk, out);
}

std::optional<size_t> ReaderModel::AddressedTag(const Request& r, uint64_t now_ms, size_t& header) {
  const uint8_t flags = r.data[0];
  header = 2;
  for (size_t i = 0; i < field_.size(); ++i) {
    const Iso15693Card* tag = field_.card(i).as<Iso15693Card>();
    if (!tag || !field_.Present(i, now_ms)) continue;
    TagState& t = Tag(i);
    if (flags & 0x20) {
      if (r.data.size() < 10 || !std::equal(tag->uid.begin(), tag->uid.end(), r.data.begin() + 2)) continue;
    } else if (flags & 0x10) {
      if (!t.selected) continue;
    } else if (t.quiet) {
      continue;
    }
    if (flags & 0x20) header = 10;
    return i;
  }
  if (flags & 0x20) header = 10;
  return std::nullopt;
}

Answer ReaderModel::Iso15693(const Request& r, uint64_t now_ms) {
  if (mode_ != Mode::kIso15693) return Ok(status::kNoCard);
  if (r.data.size() < 2) return Ok(status::kWrongLength);
  const uint8_t flags = r.data[0];
  const uint8_t command = r.data[1];
  size_t at = 2;
  auto index = AddressedTag(r, now_ms, at);
  if (!index) return Ok(status::kNoCard);
  Iso15693Card& c = *field_.card(*index).as<Iso15693Card>();
  TagState& t = Tag(*index);
  auto tag_error = [](uint8_t code) { return Ok(status::kTagError | code, {0x01, code}); };
  const bool option = (flags & 0x40) != 0;
  auto param = [&](size_t k) -> std::optional<uint8_t> {
    if (at + k >= r.data.size()) return std::nullopt;
    return r.data[at + k];
  };
  switch (command) {
    case 0x25:  // select: only addressed
      if (!(flags & 0x20)) return tag_error(0x02);
      for (auto& other : tags_) other.selected = false;
      t.selected = true;
      t.quiet = false;
      return Ok(status::kTagOk, {0x00});
    case 0x26:  // reset to ready
      t.selected = false;
      t.quiet = false;
      return Ok(status::kTagOk, {0x00});
    case 0x02:  // stay quiet: the tag never answers it
      t.quiet = true;
      t.selected = false;
      return Ok(status::kNoCard);
    case 0x20: {  // read single block
      auto block = param(0);
      if (!block) return tag_error(0x02);
      if (*block >= c.blocks.size()) return tag_error(0x10);
      AnswerData out = {0x00};
      if (option) out.push_back(0x00);  // block security status: not locked
      Append(out, c.blocks[*block]);
      return Ok(status::kTagOk, out);
    }
    case 0x23: {  // read multiple blocks
      auto first = param(0), more = param(1);
      if (!first || !more) return tag_error(0x02);
      if (size_t{*first} + *more >= c.blocks.size()) return tag_error(0x10);
      AnswerData out = {0x00};
      for (size_t b = *first; b <= size_t{*first} + *more; ++b) {
        if (option) out.push_back(0x00);
        Append(out, c.blocks[b]);
      }
      return Ok(status::kTagOk, out);
    }
    case 0x21: {  // write single block
      auto block = param(0);
      if (!block || at + 1 + c.block_size > r.data.size()) return tag_error(0x02);
      if (*block >= c.blocks.size()) return tag_error(0x10);
      auto from = r.data.begin() + static_cast<ptrdiff_t>(at + 1);
      std::copy(from, from + static_cast<ptrdiff_t>(c.block_size), c.blocks[*block].begin());
      return Ok(status::kTagOk, {0x00});
    }
    case 0x2B: {  // get system information
      AnswerData out = {0x00, 0x0F};
      Append(out, c.uid);
      out.push_back(c.dsfid);
      out.push_back(c.afi);
      out.push_back(static_cast<uint8_t>(c.blocks.empty() ? 0 : c.blocks.size() - 1));
      out.push_back(static_cast<uint8_t>(c.block_size - 1));
      out.push_back(0x01);
      return Ok(status::kTagOk, out);
    }
    default: return tag_error(0x01);
  }
}

}  // namespace corvane::sim
