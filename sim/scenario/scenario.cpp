/*
 * Turns scenario JSON into a Scenario and refuses anything unexpected with an error naming source,
 * field and problem. ParseScenario drives ScenarioReader, which builds the document from parser
 * events and hands over the elements of the top-level card list as they end; CardList parses them
 * at once and the document keeps null in their place. ParseDocument then reads reader, devices and
 * faults from the document through Node and collects the finished cards. The reader must be read
 * before the devices, which start as copies of it. Faults given as words are turned into JSON and
 * go through the same ParseFault.
 */
#include "sim/scenario/scenario.h"

#include "sim/cards/calypso_cases.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <set>
#include <sstream>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "sim/reader/sim_firmware_loader.h"
#include "sim/scenario/mifare_scenario.h"

namespace corvane::sim {

using json = nlohmann::json;

namespace {

// One table serves both directions of the name lookup and the list in error messages. A kind
// without a row here could not be named in a scenario and would print as "?".
struct FaultName {
  FaultKind kind;
  const char* name;
};
constexpr FaultName kFaultNames[] = {
    {FaultKind::kBadCheck, "bad_check"},
    {FaultKind::kTruncateHeader, "truncate_header"},
    {FaultKind::kTruncateData, "truncate_data"},
    {FaultKind::kTruncateTrailer, "truncate_trailer"},
    {FaultKind::kSilence, "silence"},
    {FaultKind::kGarbage, "garbage"},
    {FaultKind::kLate, "late"},
    {FaultKind::kRefuseRepeat, "refuse_repeat"},
    {FaultKind::kSerialLength, "serial_length"},
    {FaultKind::kOversize, "oversize"},
};

// Joins the names in table order, for the messages that refuse an unknown or missing kind.
std::string FaultKindList() {
  std::string s;
  for (const auto& f : kFaultNames) {
    if (!s.empty()) s += ", ";
    s += f.name;
  }
  return s;
}

}  // namespace

// Returns a string literal, so the pointer stays valid for the whole run and the caller must not
// free it.
const char* FaultKindName(FaultKind kind) {
  for (const auto& f : kFaultNames)
    if (f.kind == kind) return f.name;
  return "?";
}

// The match is exact, including case: "late" is found, "Late" is not.
std::optional<FaultKind> FaultKindFromName(const std::string& name) {
  for (const auto& f : kFaultNames)
    if (name == f.name) return f.kind;
  return std::nullopt;
}

// Returns a reference into this scenario, so it lasts no longer than the scenario does. A device's
// entry is complete in itself, since it was parsed on top of the common reader.
const ReaderIdentity& Scenario::IdentityOf(const std::string& device) const {
  auto it = devices.find(device);
  return it == devices.end() ? reader : it->second;
}

// Builds the nested tags from the inside out, because each length byte counts what lies within it.
// With the default application 53 takes 9 bytes and C7 10, so BF0C has length 19, A5 22, and 6F 34
// with the 10 bytes of the name. One length byte is enough: names have at most 16 bytes, serials 8
// and startup keys 6, which keeps each length below 128.
Bytes BuildCalypsoFci(const CalypsoApplication& app) {
  // 53: discretionary data, the buffer size indicator then the startup key.
  Bytes disc = {0x53, static_cast<uint8_t>(1 + app.startup.size()), app.buffer_size_indicator};
  disc.insert(disc.end(), app.startup.begin(), app.startup.end());
  Bytes c7 = {0xC7, static_cast<uint8_t>(app.serial.size())};
  c7.insert(c7.end(), app.serial.begin(), app.serial.end());
  Bytes bf0c = {0xBF, 0x0C, static_cast<uint8_t>(c7.size() + disc.size())};
  bf0c.insert(bf0c.end(), c7.begin(), c7.end());
  bf0c.insert(bf0c.end(), disc.begin(), disc.end());
  Bytes a5 = {0xA5, static_cast<uint8_t>(bf0c.size())};
  a5.insert(a5.end(), bf0c.begin(), bf0c.end());
  Bytes name = {0x84, static_cast<uint8_t>(app.name.size())};
  name.insert(name.end(), app.name.begin(), app.name.end());
  Bytes fci = {0x6F, static_cast<uint8_t>(name.size() + a5.size())};
  fci.insert(fci.end(), name.begin(), name.end());
  fci.insert(fci.end(), a5.begin(), a5.end());
  return fci;
}

namespace {

// A JSON value with its place in the file, for messages that name the field.
class Node {
 public:
  // Keeps references to the value and the source string, so both must outlive the node and its
  // children. Do not pass a temporary for either.
  Node(const json& value, std::string path, const std::string& source)
      : v_(value), path_(std::move(path)), source_(source) {}

  // Never returns, which lets the readers below use a value right after its check without an else
  // branch. A message reads like "a.json: cards[0].uid: expected a string".
  [[noreturn]] void Fail(const std::string& problem) const {
    throw ScenarioError(source_ + ": " + (path_.empty() ? "(top level)" : path_) + ": " + problem);
  }

  const json& value() const { return v_; }
  const std::string& path() const { return path_; }
  const std::string& source() const { return source_; }

  void ExpectObject() const {
    if (!v_.is_object()) Fail("expected an object");
  }

  // Refuses keys not in the list, which catches misspelt fields.
  void AllowOnly(std::initializer_list<const char*> keys) const {
    // Comes first because asking an iterator for its key works on objects alone; a list or a
    // number gets a clear message here instead of a library exception.
    ExpectObject();
    for (auto it = v_.begin(); it != v_.end(); ++it) {
      bool known = false;
      for (const char* k : keys) known = known || it.key() == k;
      if (!known) Child(it.key()).Fail("unknown field");
    }
  }

  // False for anything but an object, so it can be asked without a check first. A member whose
  // value is null does count as present and is then refused by the reader of its type.
  bool Has(const char* key) const { return v_.is_object() && v_.contains(key); }

  // The key must exist, else the library throws its own exception; callers ask Has first. At the
  // top level the path is empty and no dot is put before the key.
  Node Child(const std::string& key) const {
    return Node(v_.at(key), path_.empty() ? key : path_ + "." + key, source_);
  }
  Node Element(size_t index) const { return Node(v_.at(index), path_ + "[" + std::to_string(index) + "]", source_); }

  std::string String() const {
    if (!v_.is_string()) Fail("expected a string");
    return v_.get<std::string>();
  }

  bool Bool() const {
    if (!v_.is_boolean()) Fail("expected true or false");
    return v_.get<bool>();
  }

  // The bound is inclusive. A fraction is refused even when whole, such as 3.0, and so is a number
  // beyond 64 bits, which the parser stores as floating point.
  uint64_t Unsigned(uint64_t max) const {
    if (!v_.is_number_integer()) Fail("expected a whole number");
    // Read signed only when it is stored signed: a large unsigned number is no negative one.
    if (!v_.is_number_unsigned() && v_.get<int64_t>() < 0) Fail("must not be negative");
    const uint64_t x = v_.get<uint64_t>();
    if (x > max) Fail("must be at most " + std::to_string(max));
    return x;
  }

  // Hex text of any length in [min_len, max_len].
  Bytes Hex(size_t min_len, size_t max_len) const {
    auto b = ParseHex(String());
    if (!b) Fail("expected hex bytes, e.g. \"12 34 56 78\"");
    // Both bounds are inclusive, and equal bounds get the shorter message with a single length.
    if (b->size() < min_len || b->size() > max_len) {
      if (min_len == max_len) Fail("expected " + std::to_string(min_len) + " bytes, got " + std::to_string(b->size()));
      Fail("expected " + std::to_string(min_len) + " to " + std::to_string(max_len) + " bytes, got " +
           std::to_string(b->size()));
    }
    return *b;
  }
  Bytes HexExact(size_t len) const { return Hex(len, len); }

  // A byte as hex text ("20") or a number.
  uint8_t Byte() const {
    // The form decides the base: the text "20" is 0x20, or 32, while the number 20 stays 20.
    if (v_.is_string()) return HexExact(1)[0];
    return static_cast<uint8_t>(Unsigned(255));
  }

  // A status word as hex text ("9000", "0x6A82") or a number.
  uint16_t Status() const {
    // The first byte of the text is the high one: "6A82" gives 0x6A82, the same as the number
    // 27266. Identifiers, system codes, key versions and CRCs are read through here too, since
    // they have the same two-byte form.
    if (v_.is_string()) {
      Bytes b = HexExact(2);
      return static_cast<uint16_t>(b[0] << 8 | b[1]);
    }
    return static_cast<uint16_t>(Unsigned(0xFFFF));
  }

  // Text or hex: {"text": "1TIC.ICA"} style is avoided; a string that is
  // valid hex of an even digit count is hex only when prefixed with "hex:".
  Bytes TextOrHex() const {
    // Without the prefix the characters themselves are the bytes: "3100" gives four bytes,
    // "hex:3100" gives the two bytes 31 00.
    std::string s = String();
    if (s.rfind("hex:", 0) == 0) {
      auto b = ParseHex(s.substr(4));
      if (!b) Fail("expected hex bytes after \"hex:\"");
      return *b;
    }
    return Bytes(s.begin(), s.end());
  }

  // Counts elements only for a list or an object; the library answers 1 for a plain value. Callers
  // therefore call ExpectArray before looping up to it.
  size_t Size() const { return v_.size(); }
  bool IsArray() const { return v_.is_array(); }
  void ExpectArray() const {
    if (!v_.is_array()) Fail("expected a list");
  }

 private:
  const json& v_;
  std::string path_;
  const std::string& source_;
};

// Packs a date into 16 bits: 7 for the year since 2000, 4 for the month, 5 for the day. 2011-03-15
// becomes 11 << 9 | 3 << 5 | 15, which is 0x166F. Seven bits for the year end at 2127, hence the
// upper limit.
uint16_t PackDate(const Node& n) {
  std::string s = n.String();
  unsigned y = 0, m = 0, d = 0;
  char extra = 0;
  // Exactly three conversions are wanted. The trailing %c turns any leftover character into a
  // fourth, so "2011-03-15x" is refused.
  if (std::sscanf(s.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &extra) != 3 || y < 2000 || y > 2127 || m < 1 || m > 12 ||
      d < 1 || d > 31)
    n.Fail("expected a date YYYY-MM-DD between 2000 and 2127");
  return static_cast<uint16_t>((y - 2000) << 9 | m << 5 | d);
}

// The 16-byte form: 7 head bytes, 3 version bytes, then code size, CRC and date, each two bytes
// with the high one first. Fields left out stay zero. The firmware loader writes its new values to
// these same offsets after a load, so the two must agree.
Bytes FirmwareCurrent(const Node& n) {
  n.AllowOnly({"head", "version", "code_size", "crc16", "date"});
  Bytes out(16, 0);
  if (n.Has("head")) {
    Bytes head = n.Child("head").HexExact(7);
    std::copy(head.begin(), head.end(), out.begin());
  }
  if (n.Has("version")) {
    Node v = n.Child("version");
    unsigned a = 0, b = 0, c = 0;
    char extra = 0;
    // As with the date, the extra %c refuses trailing text. The limit of 255 is needed because
    // each part is stored in one byte.
    if (std::sscanf(v.String().c_str(), "%u.%u.%u%c", &a, &b, &c, &extra) != 3 || a > 255 || b > 255 || c > 255)
      v.Fail("expected a version \"major.minor.build\", each 0 to 255");
    out[7] = static_cast<uint8_t>(a);
    out[8] = static_cast<uint8_t>(b);
    out[9] = static_cast<uint8_t>(c);
  }
  uint16_t size = n.Has("code_size") ? static_cast<uint16_t>(n.Child("code_size").Unsigned(0xFFFF)) : 0;
  uint16_t crc = n.Has("crc16") ? n.Child("crc16").Status() : 0;
  uint16_t date = n.Has("date") ? PackDate(n.Child("date")) : 0;
  // High byte first: a code size of 61440 is 0xF000 and is stored as F0 00.
  out[10] = static_cast<uint8_t>(size >> 8);
  out[11] = static_cast<uint8_t>(size);
  out[12] = static_cast<uint8_t>(crc >> 8);
  out[13] = static_cast<uint8_t>(crc);
  out[14] = static_cast<uint8_t>(date >> 8);
  out[15] = static_cast<uint8_t>(date);
  return out;
}

// The older readers' firmware answer: 4 bytes, code size, CRC, a 12-character
// version text and a 10-character date text.
Bytes FirmwareText(const Node& n) {
  n.AllowOnly({"code_size", "crc16", "version", "date"});
  // The 30 bytes are 4 that stay zero here, 2 of size, 2 of CRC, 12 of version and 10 of date.
  Bytes out(30, 0);
  uint16_t size = n.Has("code_size") ? static_cast<uint16_t>(n.Child("code_size").Unsigned(0xFFFF)) : 0;
  uint16_t crc = n.Has("crc16") ? n.Child("crc16").Status() : 0;
  out[4] = static_cast<uint8_t>(size >> 8);
  out[5] = static_cast<uint8_t>(size);
  out[6] = static_cast<uint8_t>(crc >> 8);
  out[7] = static_cast<uint8_t>(crc);
  // Copies the text without a terminator, and a shorter one leaves zeros behind it. The length
  // check keeps a long version from running into the date, and a long date from running past the
  // end of the buffer.
  auto put = [&](const char* key, size_t at, size_t max) {
    if (!n.Has(key)) return;
    Node t = n.Child(key);
    std::string s = t.String();
    if (s.size() > max) t.Fail("at most " + std::to_string(max) + " characters");
    std::copy(s.begin(), s.end(), out.begin() + static_cast<ptrdiff_t>(at));
  };
  put("version", 8, 12);
  put("date", 20, 10);
  return out;
}

// Declared ahead because a security module may hold an application too, and its parser comes
// before this one's definition.
CalypsoApplication ParseCalypso(const Node& n);

// A card's or a module's fixed answers, status faults and GET RESPONSE
// setting, read from the object that holds them.
ApduSettings ParseApduSettings(const Node& n) {
  // Looks at its own three fields and does not refuse others, because it shares the object with
  // the card or module around it. The caller must list these names among its allowed fields.
  ApduSettings settings;
  if (n.Has("apdus")) {
    Node list = n.Child("apdus");
    list.ExpectArray();
    for (size_t k = 0; k < list.Size(); ++k) {
      Node a = list.Element(k);
      a.AllowOnly({"request", "response"});
      if (!a.Has("request") || !a.Has("response")) a.Fail("a fixed answer needs \"request\" and \"response\"");
      ApduOverride o;
      o.request = a.Child("request").Hex(1, kMaxRequestData);
      // Response data, then the status word.
      o.response = a.Child("response").Hex(2, kMaxRequestData + 2);
      // Requests must be unique within the list, so that no fixed answer hides another. The check
      // compares with the entries already taken, and the message names the later one.
      for (const auto& other : settings.overrides)
        if (other.request == o.request) a.Child("request").Fail("another fixed answer has this request");
      settings.overrides.push_back(std::move(o));
    }
  }
  if (n.Has("status_faults")) {
    Node list = n.Child("status_faults");
    list.ExpectArray();
    for (size_t k = 0; k < list.Size(); ++k) {
      Node f = list.Element(k);
      f.AllowOnly({"ins", "status", "count"});
      if (!f.Has("status")) f.Fail("missing field \"status\"");
      // "status" alone is required. Without "ins" or "count" the fault keeps the defaults of its
      // type.
      ApduStatusFault fault;
      fault.status = f.Child("status").Status();
      if (f.Has("ins")) fault.ins = f.Child("ins").Byte();
      if (f.Has("count")) fault.count = static_cast<uint32_t>(f.Child("count").Unsigned(UINT32_MAX));
      settings.status_faults.push_back(fault);
    }
  }
  if (n.Has("get_response")) settings.get_response = n.Child("get_response").Bool();
  return settings;
}

// Hands its own node on to ParseApduSettings, so fixed answers and faults stand beside "atr" and
// not in an object of their own.
SecurityModule ParseModule(const Node& n) {
  n.AllowOnly({"atr", "apdus", "status_faults", "get_response", "application"});
  SecurityModule module;
  if (n.Has("atr")) module.atr = n.Child("atr").Hex(2, kMaxModuleAtr);
  module.apdu = ParseApduSettings(n);
  if (n.Has("application")) module.application = ParseCalypso(n.Child("application"));
  return module;
}

ReaderIdentity ParseReader(const Node& n, const ReaderIdentity& base) {
  n.AllowOnly({"serial", "model", "product_id", "config", "selector0", "selector8", "firmware", "firmware_text",
               "selector128", "sam_slots", "sam", "silent_when_allowed", "loopback", "mifare_keys", "loader",
               "poll_entry_ms"});
  // Starts from a copy of `base`, so a field left out is inherited: from the built-in identity for
  // the common reader, from the common reader for a device.
  ReaderIdentity r = base;
  // Must be read before the model, which writes the serial into its selector 0 answer.
  if (n.Has("serial")) {
    Bytes s = n.Child("serial").HexExact(4);
    std::copy(s.begin(), s.end(), r.serial.begin());
  }
  if (n.Has("model")) {
    // A kind of reader by name: its selector 0 and 8 answers.
    Node model = n.Child("model");
    for (const char* other : {"product_id", "config", "selector0"})
      if (n.Has(other)) model.Fail(std::string("give either model or ") + other);
    // Also sets the selector 8 answer. An explicit "selector8" is read further down and so wins
    // over the model's.
    if (!ApplyReaderModel(model.String(), r)) model.Fail("unknown reader model (" + ReaderModelNames() + ")");
  }
  if (n.Has("loader")) {
    Node loader = n.Child("loader");
    loader.AllowOnly({"refuse_block", "refuse_status"});
    if (loader.Has("refuse_block"))
      r.loader.refuse_block = static_cast<uint32_t>(loader.Child("refuse_block").Unsigned(UINT32_MAX));
    if (loader.Has("refuse_status")) r.loader.refuse_status = loader.Child("refuse_status").Status();
  }
  // Selector 0, current layout: serial, product id, five product bytes.
  uint8_t product = base.selector0.size() == 10 ? base.selector0[4] : 0x4B;
  // A 10-byte selector 0 splits into 4 serial bytes, 1 product byte and these 5. One of another
  // length has no such parts to inherit, so the built-in values are used.
  Bytes config = base.selector0.size() == 10 ? Bytes(base.selector0.begin() + 5, base.selector0.end())
                                             : Bytes{0x05, 0x21, 0x00, 0x00, 0x00};
  if (n.Has("product_id")) product = n.Child("product_id").Byte();
  if (n.Has("config")) config = n.Child("config").HexExact(5);
  if (n.Has("model")) {
    // Selector 0 and 8 came with the model.
  } else if (n.Has("selector0")) {
    if (n.Has("product_id") || n.Has("config")) n.Child("selector0").Fail("give either selector0 or product_id/config");
    r.selector0 = n.Child("selector0").Hex(0, 128);
  } else {
    // Built anew even when no product field is given, so that a device that changes just its
    // serial number reports the new one here, with the product bytes of its base.
    r.selector0 = Bytes(r.serial.begin(), r.serial.end());
    r.selector0.push_back(product);
    r.selector0.insert(r.selector0.end(), config.begin(), config.end());
  }
  if (n.Has("selector8")) r.selector8 = n.Child("selector8").Hex(0, 128);
  // Adds up three booleans. All three fields fill the same selector 128 answer, so two of them at
  // once would leave one without effect.
  int firmware_forms = n.Has("firmware") + n.Has("firmware_text") + n.Has("selector128");
  if (firmware_forms > 1) n.Fail("give only one of firmware, firmware_text and selector128");
  if (n.Has("firmware")) r.selector128 = FirmwareCurrent(n.Child("firmware"));
  if (n.Has("firmware_text")) r.selector128 = FirmwareText(n.Child("firmware_text"));
  if (n.Has("selector128")) r.selector128 = n.Child("selector128").Hex(0, 128);
  if (n.Has("sam_slots")) {
    Node list = n.Child("sam_slots");
    list.ExpectArray();
    // Without this the device's slots would be added to the inherited ones. An empty list
    // therefore means a reader with no modules.
    r.sam_slots.clear();
    for (size_t k = 0; k < list.Size(); ++k) r.sam_slots.push_back(static_cast<uint8_t>(list.Element(k).Unsigned(14)));
  }
  // The module is replaced as a whole: a device with its own "sam" inherits none of the common
  // reader's module settings.
  if (n.Has("sam")) r.sam = ParseModule(n.Child("sam"));
  if (n.Has("loopback")) r.loopback = n.Child("loopback").Bool();
  if (n.Has("silent_when_allowed")) r.silent_when_allowed = n.Child("silent_when_allowed").Bool();
  if (n.Has("poll_entry_ms")) r.poll_entry_ms = static_cast<uint32_t>(n.Child("poll_entry_ms").Unsigned(50));
  if (n.Has("mifare_keys")) {
    Node keys = n.Child("mifare_keys");
    // Replaces the inherited key store and does not merge with it, so slots the device does not
    // name are gone.
    r.mifare_keys = ParseMifareKeys(keys.value(), keys.path(), keys.source());
  }
  return r;
}

// The starting point of each scenario's reader. Selector 0 holds 4 serial bytes, product 0x4B and
// 5 product bytes, and together with selector 8 it gives the same product answers as the model
// "kv-613".
ReaderIdentity DefaultIdentity() {
  ReaderIdentity r;
  r.selector0 = {0x12, 0x34, 0x56, 0x78, 0x4B, 0x05, 0x21, 0x00, 0x00, 0x00};
  r.selector8 = {0x4B, 0x21, 0x10, 0x00, 0x00, 0x00, 0x80, 0x00};
  // Version 2.4.17, 60 KiB of code, built 15/03/2011.
  r.selector128 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0x11, 0xF0, 0x00, 0x5A, 0x3C, 0x16, 0x6F};
  return r;
}

std::optional<Technology> TechnologyFromName(const std::string& s) {
  // Compares with the names TechnologyName gives, so reading and printing cannot drift apart. A
  // new technology has to be added to this list before a scenario can use it.
  for (Technology t : {Technology::kIso14443A, Technology::kIso14443B, Technology::kIso14443BI, Technology::kAskCts,
                       Technology::kFelica, Technology::kStSri, Technology::kIso15693})
    if (s == TechnologyName(t)) return t;
  return std::nullopt;
}

CalypsoApplication ParseCalypso(const Node& n) {
  n.AllowOnly({"name", "select_status", "master_status", "master_reply", "serial", "buffer_size_indicator", "startup",
               "fci", "files"});
  CalypsoApplication app;
  const std::string kDefaultName = "1TIC.ICA";
  app.name = n.Has("name") ? n.Child("name").TextOrHex() : Bytes(kDefaultName.begin(), kDefaultName.end());
  // Checked after the default is in place, so it can fail only for a name that was given, and
  // naming that field is then possible.
  if (app.name.empty() || app.name.size() > 16) n.Child("name").Fail("an application name has 1 to 16 bytes");
  if (n.Has("select_status")) app.select_status = n.Child("select_status").Status();
  if (n.Has("master_status")) app.master_status = n.Child("master_status").Status();
  app.serial = n.Has("serial") ? n.Child("serial").HexExact(8) : Bytes{0, 0, 0, 0, 0x1A, 0x2B, 0x3C, 0x4D};
  if (n.Has("buffer_size_indicator")) app.buffer_size_indicator = n.Child("buffer_size_indicator").Byte();
  app.startup = n.Has("startup") ? n.Child("startup").HexExact(6) : Bytes{0x29, 0x13, 0x08, 0x10, 0x11, 0x01};
  // Comes after name, serial, buffer size and startup key, as the built answer contains all four.
  // A given "fci" is used as it stands, and those fields then do not change it.
  app.fci = n.Has("fci") ? n.Child("fci").Hex(1, 255) : BuildCalypsoFci(app);
  if (n.Has("master_reply")) app.master_reply = n.Child("master_reply").Hex(0, 255);
  if (n.Has("files")) {
    Node files = n.Child("files");
    files.ExpectArray();
    for (size_t k = 0; k < files.Size(); ++k) {
      Node f = files.Element(k);
      f.AllowOnly({"sfi", "fid", "records", "binary", "answer"});
      // A file is named by its short identifier, its identifier, or both.
      if (!f.Has("sfi") && !f.Has("fid")) f.Fail("missing field \"sfi\" (or \"fid\")");
      CalypsoFile file;
      if (f.Has("sfi")) {
        Node sfi = f.Child("sfi");
        file.sfi = sfi.Byte();
        // The limit is that of ISO/IEC 7816-4: a short identifier has five bits, of which 0 and 31
        // do not name a file.
        if (file.sfi == 0 || file.sfi > 30) sfi.Fail("a short file identifier is 1 to 30");
        for (const auto& other : app.files)
          if (other.sfi == file.sfi) sfi.Fail("the same file appears twice");
      }
      if (f.Has("fid")) {
        Node fid = f.Child("fid");
        file.fid = fid.Status();
        if (*file.fid == 0x3F00) fid.Fail("3F00 is the master file's identifier");
        // An earlier file without an identifier holds no value and so never equals this one; any
        // number of files may go without.
        for (const auto& other : app.files)
          if (other.fid == file.fid) fid.Fail("another file has this identifier");
      }
      if (f.Has("records") && f.Has("binary")) f.Fail("give records or binary, not both");
      if (f.Has("binary")) file.binary = f.Child("binary").Hex(0, kMaxBinaryFile);
      if (f.Has("records")) {
        Node recs = f.Child("records");
        recs.ExpectArray();
        for (size_t r = 0; r < recs.Size(); ++r) file.records.push_back(recs.Element(r).Hex(0, 255));
      }
      if (f.Has("answer")) file.answer = f.Child("answer").Hex(0, 512);
      // Added only after its own checks, so the duplicate searches above never compare a file with
      // itself.
      app.files.push_back(std::move(file));
    }
  }
  return app;
}

// A FeliCa card's contents: system codes, the area and service tree with
// key versions, each service's blocks.
FelicaContents ParseFelica(const Node& n, const Bytes& discovery_system_code) {
  FelicaContents f;
  if (n.Has("system_codes")) {
    Node list = n.Child("system_codes");
    list.ExpectArray();
    if (list.Size() < 1 || list.Size() > 16) list.Fail("a FeliCa card has 1 to 16 system codes");
    for (size_t k = 0; k < list.Size(); ++k) f.system_codes.push_back(list.Element(k).Status());
  } else {
    // The system the discovery reports, else the common area's.
    f.system_codes.push_back(discovery_system_code.size() == 2
                                 ? static_cast<uint16_t>(discovery_system_code[0] << 8 | discovery_system_code[1])
                                 : 0xFE00);
  }
  // Areas and services share one set of node codes, so a new code is looked up in both lists.
  auto taken = [&f](uint16_t code) {
    for (const auto& a : f.areas)
      if (a.code == code) return true;
    for (const auto& s : f.services)
      if (s.code == code) return true;
    return false;
  };
  if (n.Has("areas")) {
    Node list = n.Child("areas");
    list.ExpectArray();
    for (size_t k = 0; k < list.Size(); ++k) {
      Node a = list.Element(k);
      a.AllowOnly({"code", "end", "key_version"});
      if (!a.Has("code") || !a.Has("end")) a.Fail("an area needs \"code\" and \"end\"");
      FelicaArea area;
      area.code = a.Child("code").Status();
      if (!IsFelicaArea(area.code)) a.Child("code").Fail("an area code's low 6 bits are 0 or 1");
      if (taken(area.code)) a.Child("code").Fail("the same node code appears twice");
      area.end = a.Child("end").Status();
      // The end belongs to the area, so an area with equal code and end is allowed and covers that
      // one code.
      if (area.end < area.code) a.Child("end").Fail("must not be below the area code");
      if (a.Has("key_version")) area.key_version = a.Child("key_version").Status();
      f.areas.push_back(area);
    }
  } else {
    f.areas.push_back(FelicaArea{0x0000, 0xFFFE, 0x0000});  // the root area alone
  }
  if (n.Has("services")) {
    Node list = n.Child("services");
    list.ExpectArray();
    for (size_t k = 0; k < list.Size(); ++k) {
      Node s = list.Element(k);
      s.AllowOnly({"code", "key_version", "blocks", "block_count", "read_fault"});
      if (!s.Has("code")) s.Fail("missing field \"code\"");
      FelicaService service;
      service.code = s.Child("code").Status();
      if (!IsFelicaService(service.code)) s.Child("code").Fail("a service code's low 6 bits are 08 to 17");
      if (taken(service.code)) s.Child("code").Fail("the same node code appears twice");
      bool inside = false;
      // Needs the areas to be complete, which is why they are read before the services. Bounds are
      // inclusive: service 0x100B lies in the default area, 0x0000 to 0xFFFE.
      for (const auto& a : f.areas) inside = inside || (service.code >= a.code && service.code <= a.end);
      if (!inside) s.Child("code").Fail("the service lies in no area");
      if (s.Has("key_version")) service.key_version = s.Child("key_version").Status();
      if (s.Has("blocks") && s.Has("block_count")) s.Fail("give blocks or block_count, not both");
      if (s.Has("blocks")) {
        Node blocks = s.Child("blocks");
        blocks.ExpectArray();
        if (blocks.Size() > kFelicaMaxBlocks) blocks.Fail("at most " + std::to_string(kFelicaMaxBlocks) + " blocks");
        for (size_t b = 0; b < blocks.Size(); ++b)
          service.blocks.push_back(blocks.Element(b).HexExact(kFelicaBlockSize));
      } else {
        // With neither field the service gets one filler block. A "block_count" of 0 gives a
        // service without blocks.
        const size_t count = s.Has("block_count") ? s.Child("block_count").Unsigned(kFelicaMaxBlocks) : 1;
        // Recognisable filler: the block number in the first two bytes.
        for (size_t b = 0; b < count; ++b) {
          // Block 5 starts with 00 05 and is zero from there on.
          Bytes block(kFelicaBlockSize, 0x00);
          block[0] = static_cast<uint8_t>(b >> 8);
          block[1] = static_cast<uint8_t>(b);
          service.blocks.push_back(block);
        }
      }
      if (s.Has("read_fault")) {
        Node fault = s.Child("read_fault");
        fault.AllowOnly({"block", "flag2", "status"});
        if (!fault.Has("block")) fault.Fail("missing field \"block\"");
        // Equal answers mean both fields or neither, and either case is refused by the one
        // comparison.
        if (fault.Has("flag2") == fault.Has("status")) fault.Fail("give flag2 or status, one of them");
        FelicaReadFault read_fault;
        read_fault.block = fault.Child("block").Unsigned(kFelicaMaxBlocks - 1);
        // Checked against the blocks the service really has, so they must be filled in before the
        // fault is read. A service without blocks can have no read fault.
        if (read_fault.block >= service.blocks.size())
          fault.Child("block").Fail("the service has " + std::to_string(service.blocks.size()) + " blocks");
        if (fault.Has("flag2")) {
          read_fault.flag2 = fault.Child("flag2").Byte();
          // Zero would say that the read went well, which is no refusal; the same holds for a zero
          // status word below.
          if (read_fault.flag2 == 0) fault.Child("flag2").Fail("a refusal's flag 2 is not 00");
        } else {
          read_fault.status = fault.Child("status").Status();
          if (read_fault.status == 0) fault.Child("status").Fail("a status word other than 0000");
        }
        service.read_fault = read_fault;
      }
      f.services.push_back(std::move(service));
    }
  }
  if (n.Has("mode")) f.mode = n.Child("mode").Byte();
  if (n.Has("authentication_result")) {
    Bytes result = n.Child("authentication_result").HexExact(2);
    f.authentication_result = {result[0], result[1]};
  }
  return f;
}

// Reads the common fields first, then lets the technology decide which others are allowed and what
// their defaults are. The index serves only for the default name: the card at index 0 is "card1".
Card ParseCard(const Node& n, size_t index) {
  n.ExpectObject();
  if (!n.Has("technology")) n.Fail("missing field \"technology\"");
  Node tn = n.Child("technology");
  auto tech = TechnologyFromName(tn.String());
  if (!tech) tn.Fail("unknown technology (iso14443a, iso14443b, iso14443bi, ask_cts, felica, st_sri, iso15693)");
  const Technology technology = *tech;
  Card c;
  c.name = n.Has("name") ? n.Child("name").String() : "card" + std::to_string(index + 1);
  if (c.name.empty() || c.name.find_first_of(" \t\r\n") != std::string::npos)
    n.Child("name").Fail("a card name is one word");
  const std::initializer_list<const char*> common = {"name", "technology", "present", "enter_ms", "leave_ms"};
  // Each case calls this before it reads its own fields, so a field of another technology is
  // refused by name, with the technology in the message, and not silently ignored.
  auto allow = [&](std::initializer_list<const char*> own) {
    std::vector<const char*> all(common);
    all.insert(all.end(), own.begin(), own.end());
    for (auto it = n.value().begin(); it != n.value().end(); ++it) {
      bool known = false;
      for (const char* k : all) known = known || it.key() == k;
      if (!known) n.Child(it.key()).Fail(std::string("unknown field for a ") + TechnologyName(technology) + " card");
    }
  };
  if (n.Has("present")) c.present = n.Child("present").Bool();
  if (n.Has("enter_ms")) c.enter_ms = n.Child("enter_ms").Unsigned(UINT32_MAX);
  if (n.Has("leave_ms")) {
    c.leave_ms = n.Child("leave_ms").Unsigned(UINT32_MAX);
    // Strictly later, so a card with a timeline is in the field for at least one millisecond.
    if (*c.leave_ms <= c.enter_ms) n.Child("leave_ms").Fail("must be later than enter_ms");
  }
  // The length limits apply to given text alone; the fallback is returned as it is. FeliCa's
  // "system_code" uses this, with an empty fallback where exactly 2 bytes are asked for.
  auto hex = [&](const char* key, Bytes fallback, size_t min_len, size_t max_len) {
    return n.Has(key) ? n.Child(key).Hex(min_len, max_len) : fallback;
  };
  // Read after the card's own fields, as the application they carry.
  auto calypso = [&]() -> std::optional<CalypsoApplication> {
    // No value means a card without the application, whereas an empty object gives one made of
    // defaults.
    if (!n.Has("calypso")) return std::nullopt;
    return ParseCalypso(n.Child("calypso"));
  };
  switch (technology) {
    case Technology::kIso14443A: {
      allow(
          {"uid", "atqa", "sak", "ats", "calypso", "mifare_classic", "dump", "apdus", "status_faults", "get_response"});
      if (n.Has("dump")) {
        // A MIFARE Classic card whose every block, and UID, SAK and ATQA,
        // come from a dump file, relative to the scenario's folder.
        const Node dump = n.Child("dump");
        // The dump settles these fields by itself, so a second source for any of them is refused.
        for (const char* own : {"mifare_classic", "uid", "sak", "atqa"})
          if (n.Has(own))
            n.Child(own).Fail("the dump gives the card's blocks, UID, SAK and ATQA: give one or the other");
        const std::string file = dump.String();
        if (file.empty()) dump.Fail("expected the name of a dump file");
        std::filesystem::path where(file);
        // For the scenario "scen/a.json" the dump "cards/x" is looked up as "scen/cards/x". A
        // source name without a folder gives an empty parent, and the path then counts from the
        // working directory. An absolute path is taken as it is.
        if (where.is_relative()) where = std::filesystem::path(dump.source()).parent_path() / where;
        MifareClassicCard card =
            MifareClassicFromDumpFile(where.lexically_normal().string(), dump.source() + ": " + dump.path() + ": ");
        // A dump holds memory and no answer to activation, so the ATS, the application and the
        // fixed answers still come from the scenario's own fields.
        card.type_a.ats = hex("ats", {0x05, 0x78, 0x80, 0x70, 0x02}, 1, 32);
        card.type_a.calypso = calypso();
        card.type_a.apdu = ParseApduSettings(n);
        c.record = std::move(card);
        break;
      }
      TypeACard a;
      a.uid = hex("uid", {0x04, 0xA2, 0x3B, 0x91}, 1, 16);
      // The range check above only bounds the text; these are the three UID sizes of ISO/IEC
      // 14443-3.
      if (a.uid.size() != 4 && a.uid.size() != 7 && a.uid.size() != 10)
        n.Child("uid").Fail("a type A UID has 4, 7 or 10 bytes");
      a.sak = n.Has("sak") ? n.Child("sak").Byte() : 0x08;
      // The default follows the UID length: 04 00 for 4 bytes, 44 00 for the longer ones, where
      // the 4 in the first byte announces a longer UID.
      a.atqa = hex("atqa", a.uid.size() == 4 ? Bytes{0x04, 0x00} : Bytes{0x44, 0x00}, 2, 2);
      a.ats = hex("ats", {0x05, 0x78, 0x80, 0x70, 0x02}, 1, 32);
      std::optional<MifareClassicMemory> memory;
      if (n.Has("mifare_classic")) {
        Node m = n.Child("mifare_classic");
        // Must run after UID, SAK and ATQA are set, because it writes them into block 0 and may
        // change the last two. The two flags tell it which of them are defaults that it may
        // replace.
        memory = ParseMifareClassic(m.value(), m.path(), m.source(), n.Has("sak"), n.Has("atqa"), a);
      }
      a.calypso = calypso();
      a.apdu = ParseApduSettings(n);
      // The memory decides the record type. Both branches move the type A part out, so `a` is not
      // to be used after this.
      if (memory)
        c.record = MifareClassicCard{std::move(a), std::move(*memory)};
      else
        c.record = std::move(a);
      break;
    }
    case Technology::kIso14443B: {
      allow({"pupi", "app_data", "protocol_info", "mbli_cid", "calypso", "apdus", "status_faults", "get_response"});
      TypeBCard b;
      b.pupi = hex("pupi", {0x1A, 0x2B, 0x3C, 0x4D}, 4, 4);
      b.app_data = hex("app_data", {0x00, 0x00, 0x00, 0x00}, 4, 4);
      b.protocol_info = hex("protocol_info", {0x00, 0x81, 0x71}, 3, 3);
      if (n.Has("mbli_cid")) b.mbli_cid = n.Child("mbli_cid").Byte();
      b.calypso = calypso();
      b.apdu = ParseApduSettings(n);
      c.record = std::move(b);
      break;
    }
    case Technology::kIso14443BI: {
      allow({"serial", "verlog", "config", "atr", "startup", "calypso", "apdus", "status_faults", "get_response"});
      TypeBICard bi;
      bi.serial = hex("serial", {0x0B, 0x1C, 0x2D, 0x3E}, 4, 4);
      if (n.Has("verlog")) bi.verlog = n.Child("verlog").Byte();
      if (n.Has("config")) bi.config = n.Child("config").Byte();
      // A good card's answer to reset: 3B 6F 00 00, 80 5A, the startup key,
      // five more bytes, and 90 00.
      bi.atr = hex("atr",
                   {0x3B, 0x6F, 0x00, 0x00, 0x80, 0x5A, 0x08, 0x06, 0x08, 0x20, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x90, 0x00},
                   19, 19);
      // The startup key alone, in its place in the default answer to reset.
      if (n.Has("startup")) {
        if (n.Has("atr")) n.Child("startup").Fail("give atr or startup, not both");
        // Writes into the answer to reset set just above, so the order matters. Together with a
        // given "atr" it would alter bytes the scenario spelled out, hence the refusal before it.
        SetBiStartupKey(bi, n.Child("startup").HexExact(6));
      }
      bi.calypso = calypso();
      bi.apdu = ParseApduSettings(n);
      c.record = std::move(bi);
      break;
    }
    case Technology::kAskCts:
      allow({"serial"});
      c.record = AskCtsCard{hex("serial", {0x5C, 0x00, 0x12, 0x34}, 4, 4)};
      break;
    case Technology::kFelica: {
      allow(
          {"idm", "pmm", "system_code", "rates", "system_codes", "areas", "services", "mode", "authentication_result"});
      FelicaCard f;
      f.idm = hex("idm", {0x01, 0x2E, 0x4C, 0x8B, 0x12, 0x34, 0x56, 0x78}, 8, 8);
      f.pmm = hex("pmm", {0x03, 0x32, 0x42, 0x82, 0x82, 0x47, 0xAA, 0xFF}, 8, 8);
      f.system_code = hex("system_code", {}, 2, 2);
      if (n.Has("rates")) {
        Node rates = n.Child("rates");
        rates.ExpectArray();
        // A given list names all the rates, so both are switched off first: [212] leaves 424 off.
        // Without the field the defaults of the type stay.
        f.rate212 = f.rate424 = false;
        for (size_t k = 0; k < rates.Size(); ++k) {
          uint64_t r = rates.Element(k).Unsigned(1000);
          if (r == 212) {
            f.rate212 = true;
          } else if (r == 424) {
            f.rate424 = true;
          } else {
            rates.Element(k).Fail("a FeliCa rate is 212 or 424");
          }
        }
        if (!f.rate212 && !f.rate424) rates.Fail("give at least one rate");
      }
      // Takes the whole card node, as the contents stand beside "idm" and "pmm". The system code
      // has to be read before, since it is the default for the list of systems.
      f.contents = ParseFelica(n, f.system_code);
      c.record = std::move(f);
      break;
    }
    case Technology::kStSri:
      allow({"uid"});
      c.record = StSriCard{hex("uid", {0xD0, 0x02, 0x1A, 0x55, 0x66, 0x77, 0x88, 0x99}, 8, 8)};
      break;
    case Technology::kIso15693: {
      allow({"uid", "dsfid", "afi", "block_size", "blocks", "block_count"});
      Iso15693Card t;
      // Stored with the lowest byte first, so the 0xE0 that begins an ISO 15693 UID stands last.
      t.uid = hex("uid", {0x78, 0x56, 0x34, 0x12, 0x01, 0x16, 0x04, 0xE0}, 8, 8);
      if (n.Has("dsfid")) t.dsfid = n.Child("dsfid").Byte();
      if (n.Has("afi")) t.afi = n.Child("afi").Byte();
      if (n.Has("block_size")) {
        // Read before the blocks, since each of them must have exactly this length.
        t.block_size = n.Child("block_size").Unsigned(32);
        if (t.block_size == 0) n.Child("block_size").Fail("must be 1 to 32");
      }
      if (n.Has("blocks") && n.Has("block_count")) n.Fail("give blocks or block_count, not both");
      if (n.Has("blocks")) {
        Node blocks = n.Child("blocks");
        blocks.ExpectArray();
        if (blocks.Size() > 256) blocks.Fail("at most 256 blocks");
        for (size_t k = 0; k < blocks.Size(); ++k) t.blocks.push_back(blocks.Element(k).HexExact(t.block_size));
      } else {
        size_t count = n.Has("block_count") ? n.Child("block_count").Unsigned(256) : 28;
        // Recognisable filler: block number in every byte's high nibble.
        for (size_t k = 0; k < count; ++k) {
          Bytes b(t.block_size);
          // Byte 3 of block 2 is 0x23. The cast keeps the low 8 bits, so the pattern repeats every
          // 16 blocks: block 17 starts with 0x10, as block 1 does.
          for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(k * 16 + i);
          t.blocks.push_back(b);
        }
      }
      c.record = std::move(t);
      break;
    }
  }
  return c;
}

FaultRule ParseFault(const Node& n) {
  n.AllowOnly({"kind", "request", "code", "count", "repeats", "delay_ms", "bytes", "length", "device"});
  if (!n.Has("kind")) n.Fail("missing field \"kind\"");
  FaultRule f;
  // The kind comes first because the limits of "bytes" further down depend on it.
  Node kind = n.Child("kind");
  auto k = FaultKindFromName(kind.String());
  if (!k) kind.Fail("unknown fault kind (" + FaultKindList() + ")");
  f.kind = *k;
  if (n.Has("request")) {
    f.request = static_cast<uint32_t>(n.Child("request").Unsigned(UINT32_MAX));
    if (*f.request == 0) n.Child("request").Fail("requests are counted from 1");
  }
  if (n.Has("code")) f.code = n.Child("code").Byte();
  if (n.Has("count")) f.count = static_cast<uint32_t>(n.Child("count").Unsigned(UINT32_MAX));
  if (n.Has("repeats")) f.repeats = n.Child("repeats").Bool();
  if (n.Has("delay_ms")) f.delay_ms = static_cast<uint32_t>(n.Child("delay_ms").Unsigned(600000));
  if (n.Has("bytes")) {
    f.bytes = static_cast<uint32_t>(n.Child("bytes").Unsigned(1024));
    if (f.kind == FaultKind::kTruncateHeader && (*f.bytes < 1 || *f.bytes > 6))
      n.Child("bytes").Fail("a truncated header keeps 1 to 6 bytes");
    if (f.kind == FaultKind::kTruncateTrailer && *f.bytes > 2)
      n.Child("bytes").Fail("a truncated trailer keeps 0 to 2 bytes");
  }
  if (n.Has("length")) f.length = static_cast<uint32_t>(n.Child("length").Unsigned(65535));
  // The name is taken as written; it is not compared with the scenario's devices here.
  if (n.Has("device")) f.device = n.Child("device").String();
  return f;
}

// The JSON library's message without its "[json.exception.kind.N] " tag.
std::string JsonProblem(const json::exception& e) {
  std::string text = e.what();
  // "[json.exception.type_error.302] type must be string" becomes "type must be string". Text
  // without the tag is returned unchanged.
  if (text.rfind("[json.exception.", 0) == 0) {
    const size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

// Reads the scenario's JSON text as the parser's events come (its SAX
// interface) and builds the document from them, in time linear in the text.
// On the way it knows which field it is reading, so that an error the
// parser raises (a number beyond a double, bad syntax) names that field as
// the checks of the values do; and it sees every key, which the document
// does not: a key given twice in one object, of which the document would
// keep one, is refused here.
class ScenarioReader {
 public:
  // Takes an element of the top level's "cards" list as soon as it ends,
  // with its index; the document then holds null in its place, so that a
  // long list is never held twice.
  using CardTaker = std::function<void(const json& card, size_t index)>;

  // Keeps references to the document and the source, which must outlive it. The taker is called
  // during parsing, so whatever it captures must live until the parse has ended.
  ScenarioReader(json& document, const std::string& source, CardTaker take_card)
      : document_(document), source_(source), take_card_(std::move(take_card)) {}

  // The value events return true, which tells the parser to go on. Problems are thrown and never
  // reported by returning false.
  bool null() { return Put(nullptr); }
  bool boolean(bool value) { return Put(value); }
  bool number_integer(json::number_integer_t value) { return Put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return Put(value); }
  bool number_float(json::number_float_t value, const std::string& /*text*/) { return Put(value); }
  bool string(json::string_t& value) { return Put(std::move(value)); }
  bool binary(json::binary_t& value) { return Put(json::binary(std::move(value))); }

  bool start_object(std::size_t /*elements*/) { return Open(json::value_t::object, false); }
  bool key(json::string_t& name) {
    Frame& frame = frames_.back();
    // Set before the duplicate check, so that Field() in the message already ends with the
    // repeated key.
    frame.key = name;
    frame.has_key = true;
    if (!frame.keys.insert(name).second) throw ScenarioError(source_ + ": " + Field() + ": given twice");
    // Creates the member as null and remembers where its value goes. The pointer is used for the
    // very next value, and the next key sets it again, so values nested in between do no harm.
    member_ = &(*frame.value)[name];
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t /*elements*/) { return Open(json::value_t::array, true); }
  bool end_array() { return Close(); }

  // The parser's own error, of its own kind, goes on as it is.
  template <typename Exception>
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& error) {
    // Throwing the object by its own type keeps parse errors distinct from range errors, which
    // ParseScenario words differently.
    throw error;
  }

  // The field being read when the parser stopped; "" at the top level.
  std::string Field() const {
    // Walks from the outermost frame inwards. Inside the third card, at its "uid", the frames are
    // the top object at "cards", a list with 3 elements begun and the card object, which gives
    // "cards[2].uid".
    std::string path;
    for (size_t k = 0; k < frames_.size(); ++k) {
      const Frame& f = frames_[k];
      if (f.is_array) {
        // The innermost list has not counted the element it failed in yet.
        const size_t index = k + 1 == frames_.size() ? f.elements : f.elements - 1;
        path += "[" + std::to_string(index) + "]";
      } else if (f.has_key) {
        path += (path.empty() ? "" : ".") + f.key;
      }
    }
    return path;
  }

 private:
  struct Frame {
    // Points into the parent's storage. It stays valid while the frame is open, because a list
    // gets its next element, and may move its storage, only after the current one has been closed.
    json* value;
    bool is_array;
    std::string key;  // of the member being read, in an object
    bool has_key;
    size_t elements;             // begun so far, in a list
    std::set<std::string> keys;  // given so far, in an object
  };

  // Where the next value goes: the document, the next element of a list or
  // the member whose key came last.
  template <typename Value>
  json* Place(Value&& value) {
    if (frames_.empty()) {
      document_ = json(std::forward<Value>(value));
      return &document_;
    }
    Frame& frame = frames_.back();
    if (frame.is_array) {
      // Counted before the value is added, so the index of the element being read is always one
      // less than this count.
      ++frame.elements;
      frame.value->emplace_back(std::forward<Value>(value));
      return &frame.value->back();
    }
    *member_ = json(std::forward<Value>(value));
    return member_;
  }
  template <typename Value>
  bool Put(Value&& value) {
    // Plain values take the same path as objects, so a card written as 5 also reaches the taker,
    // where it is refused as not being an object.
    json* placed = Place(std::forward<Value>(value));
    TakeCard(placed);
    Ended();
    return true;
  }
  bool Open(json::value_t type, bool is_array) {
    // A JSON value made from a bare type is an empty object or list, and the events that follow
    // fill it through the new frame.
    json* value = Place(type);
    frames_.push_back(Frame{value, is_array, {}, false, 0, {}});
    return true;
  }
  bool Close() {
    json* closed = frames_.back().value;
    // The frame has to go before TakeCard looks: when a card ends, just the top object and its
    // "cards" list may be left open.
    frames_.pop_back();
    TakeCard(closed);
    Ended();
    return true;
  }
  // A value just ended: when it is an element of the top level's cards, it
  // goes to the taker and leaves null behind.
  void TakeCard(json* value) {
    // Two open frames, an object at key "cards" and a list in it, identify a direct element of the
    // top-level list. A "cards" list deeper down has more frames around it and stays in the
    // document.
    if (frames_.size() != 2 || !frames_[1].is_array || frames_[0].is_array || frames_[0].key != "cards") return;
    take_card_(*value, frames_[1].elements - 1);
    *value = nullptr;
  }
  // A member is done: the object reads no key until the next one.
  void Ended() {
    // After this Field() leaves the finished member out, so a syntax error between two members
    // names the object and not the member before it.
    if (!frames_.empty() && !frames_.back().is_array) frames_.back().has_key = false;
  }

  json& document_;
  const std::string& source_;
  CardTaker take_card_;
  std::vector<Frame> frames_;
  json* member_ = nullptr;
};

// The cards of a scenario, each read and checked as it comes.
class CardList {
 public:
  // expected: about how many cards the text holds; room for that many is
  // made at once, so that a long list is not moved again and again.
  CardList(const std::string& source, size_t expected) : source_(source) {
    names_.reserve(expected);
    cards_.reserve(expected);
  }

  void Take(const json& value, size_t index) {
    // The value comes by itself, without its surroundings, so its path is put together here to
    // match the one a walk from the top would give.
    const std::string path = "cards[" + std::to_string(index) + "]";
    const Node card(value, path, source_);
    // Everything needed is copied out during this call: the reader overwrites the value with null
    // as soon as it returns.
    Card c = ParseCard(card, index);
    // Names are looked up as they come, in time that does not grow with the list.
    if (!names_.insert(c.name).second) card.Child("name").Fail("another card has this name");
    cards_.push_back(std::move(c));
  }
  // Moves the cards out, so it is meant to be called once, after the parse has ended.
  std::vector<Card> Release() { return std::move(cards_); }

 private:
  const std::string& source_;
  std::unordered_set<std::string> names_;
  std::vector<Card> cards_;
};

Scenario ParseDocument(const json& doc, const std::string& source, CardList& cards);

}  // namespace

Scenario ParseScenario(const std::string& json_text, const std::string& source) {
  // The parser reads a NUL byte as the end of its input, so whatever
  // follows one would go unread: no JSON text holds one.
  const size_t nul = json_text.find('\0');
  // The position counts from 0. This runs before the parser so that text after the NUL cannot go
  // unnoticed.
  if (nul != std::string::npos) {
    throw ScenarioError(source + ": byte " + std::to_string(nul) + ": a NUL byte, which no scenario holds");
  }
  json doc;
  // A card takes some 60 bytes of text or more; a guess too small costs only
  // a move of the list.
  CardList cards(source, json_text.size() / 64);
  // The reader refers to `doc` and `cards`, which are declared before it and so outlive it.
  ScenarioReader where(doc, source, [&cards](const json& card, size_t index) { cards.Take(card, index); });
  try {
    // The result can be ignored: the reader's events never return false, and errors arrive as
    // exceptions.
    json::sax_parse(json_text, &where);
  } catch (const json::exception& e) {
    // Every error of the parser, also a number too large for a double,
    // which the library reports as out of range rather than as bad syntax.
    const std::string field = where.Field();
    const std::string problem =
        dynamic_cast<const json::parse_error*>(&e) ? "not valid JSON: " + JsonProblem(e) : JsonProblem(e);
    // With no field known, as for an error at the very start, the message goes straight from the
    // source to the problem.
    throw ScenarioError(source + ": " + (field.empty() ? "" : field + ": ") + problem);
  }
  try {
    return ParseDocument(doc, source, cards);
  } catch (const json::exception& e) {
    // The checks above read only what they have tested; should one not, the
    // file is still named and nothing escapes as another kind of error.
    throw ScenarioError(source + ": " + JsonProblem(e));
  }
}

namespace {

Scenario ParseDocument(const json& doc, const std::string& source, CardList& cards) {
  Node top(doc, "", source);
  // Runs when the whole text has been parsed, so a problem inside a card is reported before an
  // unknown field at the top level.
  top.AllowOnly({"description", "reader", "devices", "cards", "faults"});
  Scenario s;
  s.reader = DefaultIdentity();
  // The text is not kept; reading it just makes sure that it is a string.
  if (top.Has("description")) top.Child("description").String();
  if (top.Has("reader")) s.reader = ParseReader(top.Child("reader"), s.reader);
  if (top.Has("devices")) {
    Node devices = top.Child("devices");
    devices.ExpectObject();
    // Each device starts from the common reader as it stands now, never from another device, so
    // the order of the devices does not matter.
    for (auto it = doc.at("devices").begin(); it != doc.at("devices").end(); ++it)
      s.devices[it.key()] = ParseReader(devices.Child(it.key()), s.reader);
  }
  // The list's cards were read as the parser met them.
  if (top.Has("cards")) top.Child("cards").ExpectArray();
  // Cards come out in the order of the list. Without a "cards" field the result is empty, and an
  // object in its place was refused by the line above.
  s.cards = cards.Release();
  if (top.Has("faults")) {
    Node faults = top.Child("faults");
    faults.ExpectArray();
    // Keeps the order in which the scenario lists its faults.
    for (size_t k = 0; k < faults.Size(); ++k) s.faults.push_back(ParseFault(faults.Element(k)));
  }
  return s;
}

}  // namespace

Scenario LoadScenarioFile(const std::string& path) {
  std::error_code ec;
  // Asked first because on some systems a folder can be opened like a file and fails only when
  // read. With the error code form a missing path does not throw: it answers false and is reported
  // by the open below.
  if (std::filesystem::is_directory(path, ec)) throw ScenarioError(path + ": cannot be read: it is a folder");
  // Cleared so that a value left by some earlier call is not reported as the reason. Where the
  // library sets none, the message falls back to "no such file".
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScenarioError(path + ": cannot be read: " + std::strerror(errno ? errno : ENOENT));
  std::stringstream ss;
  // The file is opened in binary mode, so byte positions in messages match the file. An empty file
  // gives empty text, which the parser then refuses.
  ss << in.rdbuf();
  if (in.bad()) throw ScenarioError(path + ": cannot be read: " + std::strerror(errno ? errno : EIO));
  // The path doubles as the source name, and dump files named in the scenario are looked up
  // relative to its folder.
  return ParseScenario(ss.str(), path);
}

Card CardFromDumpFile(const std::string& path, const std::string& name) {
  Card c;
  c.name = name;
  // With an empty prefix the messages begin with the dump's own path. The ATS below is the same
  // default that a scenario's card gets.
  MifareClassicCard card = MifareClassicFromDumpFile(path, "");
  card.type_a.ats = {0x05, 0x78, 0x80, 0x70, 0x02};
  c.record = std::move(card);
  return c;
}

// Parses the built-in text anew on each call, through the same checks as a file.
Scenario DefaultScenario() { return ParseScenario(DefaultScenarioText(), "(built-in scenario)"); }

FaultRule ParseFaultWords(const std::vector<std::string>& words) {
  // The same fields as a scenario's fault, written kind key=value ...
  if (words.empty()) throw ScenarioError("fault: give a kind (" + FaultKindList() + ")");
  // The words "late delay_ms=500" become {"kind": "late", "delay_ms": 500}. Unknown keys, ranges
  // and the kind itself are left to ParseFault, so both forms follow the same rules.
  json j;
  j["kind"] = words[0];
  for (size_t k = 1; k < words.size(); ++k) {
    const std::string& w = words[k];
    auto eq = w.find('=');
    // The one field written as a bare word. With a value, as in "repeats=true", it goes to the
    // number branch below and is refused.
    if (w == "repeats") {
      j["repeats"] = true;
      continue;
    }
    if (eq == std::string::npos) throw ScenarioError("fault: expected key=value, got \"" + w + "\"");
    // Splits at the first equals sign, so a device name may itself contain one.
    std::string key = w.substr(0, eq), value = w.substr(eq + 1);
    if (key == "device") {
      j[key] = value;
    } else if (key == "code") {
      // Codes are given in decimal or as 0x hex.
      try {
        size_t used = 0;
        // Base 0 lets the prefix decide: 0x20 and 32 give the same code. That it fits into a byte
        // is checked later by ParseFault.
        unsigned long v = std::stoul(value, &used, 0);
        // The conversion stops at the first character it cannot use and reports no error, so
        // "12ab" would pass as 12. The exception thrown here is caught just below and gets the
        // common message.
        if (used != value.size()) throw std::invalid_argument("trailing");
        j[key] = v;
      } catch (const std::exception&) {
        throw ScenarioError("fault: " + key + ": expected a number, got \"" + value + "\"");
      }
    } else {
      try {
        size_t used = 0;
        // Base 10 reads "0x10" as 0 and stops at the x, which the next line refuses. A minus sign
        // wraps to a huge number, so "-1" fails at the limits in ParseFault.
        unsigned long long v = std::stoull(value, &used, 10);
        if (used != value.size()) throw std::invalid_argument("trailing");
        j[key] = v;
      } catch (const std::exception&) {
        throw ScenarioError("fault: " + key + ": expected a number, got \"" + value + "\"");
      }
    }
  }
  // A named variable, because the node keeps a reference to it; messages then start with "fault:
  // ".
  std::string source = "fault";
  try {
    return ParseFault(Node(j, "", source));
  } catch (const json::exception& e) {
    throw ScenarioError(source + ": " + JsonProblem(e));
  }
}

}  // namespace corvane::sim
