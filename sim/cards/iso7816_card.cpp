#include "sim/cards/iso7816_card.h"

#include <algorithm>

#include "sim/cards/calypso_cases.h"

namespace corvane::sim {
namespace {

namespace sw = card_status;

Answer Status(uint16_t status) { return Answer{status, {}, false}; }

Answer Reply(uint16_t status, const uint8_t* bytes, size_t count) {
  Answer a{status, {}, false};
  a.data.append(bytes, count);
  return a;
}

bool SuccessOrWarning(uint16_t status) {
  const uint8_t sw1 = static_cast<uint8_t>(status >> 8);
  return sw1 == 0x90 || sw1 == 0x62 || sw1 == 0x63;
}

// The interindustry classes (channel and secure-messaging bits whatever
// they are) and the proprietary classes that Calypso cards and modules use.
bool KnownClass(uint8_t cla) { return (cla & 0x80) == 0 || cla == 0x80 || cla == 0x94; }

// 0x61xx for count bytes waiting: xx is 00 for 256 and more.
uint16_t MoreData(size_t count) { return static_cast<uint16_t>(sw::kMoreData | (count >= 256 ? 0 : count)); }

void DropPending(ApduSession& session) {
  session.pending.clear();
  session.pending_at = 0;
}

std::optional<size_t> FileBySfi(const CalypsoApplication& app, uint8_t sfi) {
  for (size_t k = 0; k < app.files.size(); ++k)
    if (app.files[k].sfi != 0 && app.files[k].sfi == sfi) return k;
  return std::nullopt;
}

std::optional<size_t> FileById(const CalypsoApplication& app, uint16_t fid) {
  for (size_t k = 0; k < app.files.size(); ++k)
    if (app.files[k].fid == fid) return k;
  return std::nullopt;
}

// P2 of SELECT: bits 1-2 the occurrence (first only), bits 3-4 what comes
// back (0x0C: nothing).
bool NoResponseData(const ShortApdu& c) { return (c.p2 & 0x0C) == 0x0C; }

Answer SelectByName(const CalypsoApplication* app, ApduSession& session, const ShortApdu& c) {
  if (c.lc == 0) return Status(sw::kWrongLength);
  if ((c.p2 & 0xF0) != 0) return Status(sw::kWrongParameters);
  session.df = ApduSession::Df::kNone;
  session.ef.reset();
  // A name matches in full or as its beginning; there is one application,
  // so there is no next occurrence.
  const bool match =
      app && (c.p2 & 0x03) == 0 && c.lc <= app->name.size() && std::equal(c.data, c.data + c.lc, app->name.begin());
  if (!match) return Status(sw::kFileNotFound);
  if (!SuccessOrWarning(app->select_status)) return Status(app->select_status);
  session.df = ApduSession::Df::kApplication;
  if (NoResponseData(c)) return Status(app->select_status);
  const Bytes& fci = SelectionReply(*app, false);
  return Reply(app->select_status, fci.data(), fci.size());
}

Answer SelectByIdentifier(const CalypsoApplication* app, ApduSession& session, const ShortApdu& c) {
  // P1 00 without data is the master file too.
  if (!(c.lc == 2 || (c.lc == 0 && c.p1 == 0x00))) return Status(sw::kWrongLength);
  if ((c.p2 & 0xF3) != 0) return Status(sw::kWrongParameters);
  const uint16_t fid = c.lc == 0 ? 0x3F00 : static_cast<uint16_t>(c.data[0] << 8 | c.data[1]);
  if (!app) return Status(sw::kFileNotFound);
  if (c.p1 == 0x00 && fid == 0x3F00) {
    session.df = ApduSession::Df::kNone;
    session.ef.reset();
    if (!SuccessOrWarning(app->master_status)) return Status(app->master_status);
    session.df = ApduSession::Df::kMasterFile;
    if (NoResponseData(c)) return Status(app->master_status);
    const Bytes& reply = SelectionReply(*app, true);
    return Reply(app->master_status, reply.data(), reply.size());
  }
  // An elementary file of the application; with no folder selected yet the
  // application is the one the card starts in.
  const auto index = FileById(*app, fid);
  if (!index) return Status(sw::kFileNotFound);
  if (session.df == ApduSession::Df::kNone) session.df = ApduSession::Df::kApplication;
  session.ef = index;
  if (NoResponseData(c)) return Status(sw::kOk);
  Answer a = Status(sw::kOk);
  a.data = FileControl(app->files[*index]);
  return a;
}

Answer Select(const CalypsoApplication* app, ApduSession& session, const ShortApdu& c) {
  switch (c.p1) {
    case 0x04: return SelectByName(app, session, c);
    case 0x00:  // the master file or an elementary file by identifier
    case 0x02:  // an elementary file of the current folder
      return SelectByIdentifier(app, session, c);
    default: return Status(sw::kWrongParameters);
  }
}

Answer ReadRecord(const CalypsoApplication* app, ApduSession& session, const ShortApdu& c) {
  if (c.lc != 0) return Status(sw::kWrongLength);
  if (!app || session.df == ApduSession::Df::kNone) return Status(sw::kNotAllowed);
  // P2: the short identifier in bits 4-8 (0: the current file), 100 in bits
  // 1-3 for the record numbered in P1.
  const uint8_t sfi = c.p2 >> 3;
  if ((c.p2 & 0x07) != 0x04 || sfi == 0x1F) return Status(sw::kWrongParameters);
  std::optional<size_t> index = session.ef;
  if (sfi != 0) {
    index = FileBySfi(*app, sfi);
    if (!index) return Status(sw::kFileNotFound);
  } else if (!index) {
    return Status(sw::kNoCurrentFile);
  }
  session.ef = index;
  const CalypsoFile& file = app->files[*index];
  if (file.binary) return Status(sw::kIncompatibleFile);
  if (c.p1 == 0 || c.p1 > file.records.size()) return Status(sw::kRecordNotFound);
  const Bytes& record = file.records[c.p1 - 1];
  // Le 00 (or none) takes the record as it is; a shorter Le is told the
  // record's length.
  if (c.le && *c.le < record.size()) return Status(static_cast<uint16_t>(sw::kExactLength | record.size()));
  return Reply(sw::kOk, record.data(), record.size());
}

Answer ReadBinary(const CalypsoApplication* app, ApduSession& session, const ShortApdu& c) {
  if (c.lc != 0) return Status(sw::kWrongLength);
  if (!app || session.df == ApduSession::Df::kNone) return Status(sw::kNotAllowed);
  std::optional<size_t> index = session.ef;
  size_t offset = 0;
  if ((c.p1 & 0x80) != 0) {
    // P1 100 then the short identifier, P2 the offset.
    const uint8_t sfi = c.p1 & 0x1F;
    if ((c.p1 & 0x60) != 0 || sfi == 0 || sfi == 0x1F) return Status(sw::kWrongParameters);
    index = FileBySfi(*app, sfi);
    if (!index) return Status(sw::kFileNotFound);
    offset = c.p2;
  } else {
    if (!index) return Status(sw::kNoCurrentFile);
    offset = static_cast<size_t>(c.p1) << 8 | c.p2;
  }
  session.ef = index;
  const CalypsoFile& file = app->files[*index];
  if (!file.binary) return Status(sw::kIncompatibleFile);
  const Bytes& contents = *file.binary;
  if (offset > contents.size()) return Status(sw::kOffsetOutside);
  const size_t wanted = c.le.value_or(kLeAny);
  const size_t count = std::min(wanted, contents.size() - offset);
  // Fewer bytes than a given Le: the end of the file came first.
  const uint16_t status = count < wanted && wanted != kLeAny ? sw::kEndOfFile : sw::kOk;
  return Reply(status, contents.data() + offset, count);
}

Answer GetChallenge(ApduSession& session, const ShortApdu& c) {
  if (c.p1 != 0 || c.p2 != 0) return Status(sw::kWrongParameters);
  if (c.lc != 0 || !c.le) return Status(sw::kWrongLength);
  Answer a = Status(sw::kOk);
  // splitmix64: a different challenge each time, the same run after run.
  while (a.data.size() < *c.le) {
    uint64_t z = (session.challenge += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (int k = 0; k < 8 && a.data.size() < *c.le; ++k) a.data.push_back(static_cast<uint8_t>(z >> (8 * k)));
  }
  return a;
}

Answer GetResponse(ApduSession& session, const ShortApdu& c) {
  if (c.p1 != 0 || c.p2 != 0) return Status(sw::kWrongParameters);
  if (c.lc != 0) return Status(sw::kWrongLength);
  const size_t left = session.pending.size() - session.pending_at;
  if (left == 0) return Status(sw::kNotAllowed);
  const size_t count = std::min(c.le.value_or(kLeAny), left);
  Answer a = Reply(sw::kOk, session.pending.data() + session.pending_at, count);
  session.pending_at += count;
  if (count < left) {
    a.status = MoreData(left - count);
  } else {
    DropPending(session);
  }
  return a;
}

}  // namespace

std::optional<ShortApdu> ParseShortApdu(const uint8_t* bytes, size_t size) {
  if (size < 4) return std::nullopt;
  ShortApdu c;
  c.cla = bytes[0];
  c.ins = bytes[1];
  c.p1 = bytes[2];
  c.p2 = bytes[3];
  if (size == 4) return c;
  auto le = [](uint8_t b) { return b == 0 ? kLeAny : size_t{b}; };
  if (size == 5) {
    c.le = le(bytes[4]);
    return c;
  }
  // Lc 00 with more bytes after it starts an extended length.
  const size_t lc = bytes[4];
  if (lc == 0 || (size != 5 + lc && size != 6 + lc)) return std::nullopt;
  c.data = bytes + 5;
  c.lc = lc;
  if (size == 6 + lc) c.le = le(bytes[5 + lc]);
  return c;
}

AnswerData FileControl(const CalypsoFile& file) {
  AnswerData inner;
  // File descriptor: a working file, transparent or of fixed-length records.
  inner = {0x82, 0x01, static_cast<uint8_t>(file.binary ? 0x01 : 0x02)};
  if (file.fid) {
    for (uint8_t b :
         {uint8_t{0x83}, uint8_t{0x02}, static_cast<uint8_t>(*file.fid >> 8), static_cast<uint8_t>(*file.fid)})
      inner.push_back(b);
  }
  if (file.binary) {
    const size_t size = file.binary->size();
    for (uint8_t b : {uint8_t{0x80}, uint8_t{0x02}, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)})
      inner.push_back(b);
  }
  if (file.sfi != 0) {
    for (uint8_t b : {uint8_t{0x88}, uint8_t{0x01}, static_cast<uint8_t>(file.sfi << 3)}) inner.push_back(b);
  }
  AnswerData fcp = {0x62, static_cast<uint8_t>(inner.size())};
  fcp.append(inner.data(), inner.size());
  return fcp;
}

Answer AnswerApdu(const CalypsoApplication* app, ApduSettings& settings, ApduSession& session, const uint8_t* apdu,
                  size_t size) {
  // The scenario's status faults, then its fixed answers, come first.
  for (ApduStatusFault& fault : settings.status_faults) {
    if (fault.count != 0 && fault.fired >= fault.count) continue;
    if (fault.ins && (size < 2 || apdu[1] != *fault.ins)) continue;
    ++fault.fired;
    DropPending(session);
    return Status(fault.status);
  }
  for (const ApduOverride& o : settings.overrides) {
    if (o.request.size() != size || !std::equal(o.request.begin(), o.request.end(), apdu)) continue;
    DropPending(session);
    const size_t n = o.response.size() - 2;
    return Reply(static_cast<uint16_t>(o.response[n] << 8 | o.response[n + 1]), o.response.data(), n);
  }
  const auto parsed = ParseShortApdu(apdu, size);
  if (!parsed) {
    DropPending(session);
    return Status(sw::kWrongLength);
  }
  const ShortApdu& c = *parsed;
  if (!KnownClass(c.cla)) {
    DropPending(session);
    return Status(sw::kUnknownClass);
  }
  if (c.ins == 0xC0) return GetResponse(session, c);
  // Any other command gives up what was not fetched.
  DropPending(session);
  Answer a;
  switch (c.ins) {
    case 0xA4: a = Select(app, session, c); break;
    case 0xB2: a = ReadRecord(app, session, c); break;
    case 0xB0: a = ReadBinary(app, session, c); break;
    case 0x84: a = GetChallenge(session, c); break;
    default: return Status(sw::kUnknownInstruction);
  }
  if (settings.get_response && a.status == sw::kOk && !a.data.empty()) {
    session.pending = a.data;
    session.pending_at = 0;
    return Status(MoreData(a.data.size()));
  }
  return a;
}

}  // namespace corvane::sim
