#include "sim/reader/sim_firmware_loader.h"

#include <cstdio>

namespace corvane::sim {
namespace {

constexpr size_t kLongRecord = 128;
constexpr size_t kShortRecord = 9;

Answer Status(uint16_t status) { return Answer{status, {}, false}; }
Answer Status(uint16_t status, const AnswerData& data) { return Answer{status, data, false}; }

// Two decimal digits of a load header, or -1.
int Digits(const uint8_t* text, size_t count) {
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

struct NewFirmware {
  bool has_version = false;
  uint8_t version[3] = {};
  bool has_date = false;
  uint16_t date = 0;  // (year - 2000) << 9 | month << 5 | day
  uint16_t crc_length = 0;
  uint16_t crc = 0;
};

// The record as the reader reads it: the short one carries the fields as
// bytes, the long one the load header's text.
NewFirmware ParseRecord(const Bytes& r) {
  NewFirmware f;
  if (r.size() == kShortRecord) {
    f.has_version = f.has_date = true;
    f.version[0] = r[0];
    f.version[1] = r[1];
    f.version[2] = r[2];
    f.crc_length = static_cast<uint16_t>(r[3] << 8 | r[4]);
    f.crc = static_cast<uint16_t>(r[5] << 8 | r[6]);
    f.date = static_cast<uint16_t>(r[7] << 8 | r[8]);
    return f;
  }
  f.crc_length = static_cast<uint16_t>(r[4] << 8 | r[5]);
  f.crc = static_cast<uint16_t>(r[6] << 8 | r[7]);
  const uint8_t* header = r.data() + 8;
  const int major = Digits(header + 2, 2), minor = Digits(header + 5, 2), build = Digits(header + 8, 2);
  if (major >= 0 && minor >= 0 && build >= 0) {
    f.has_version = true;
    f.version[0] = static_cast<uint8_t>(major);
    f.version[1] = static_cast<uint8_t>(minor);
    f.version[2] = static_cast<uint8_t>(build);
  }
  const int day = Digits(header + 12, 2), month = Digits(header + 15, 2), year = Digits(header + 18, 4);
  if (day >= 0 && month >= 0 && year >= 2000 && year < 2128) {
    f.has_date = true;
    f.date = static_cast<uint16_t>((year - 2000) << 9 | (month & 0x0F) << 5 | (day & 0x1F));
  }
  return f;
}

// The selector-128 answer after a load: the 16-byte form, or the older
// readers' text form when that is what the reader answers.
void Report(const NewFirmware& f, size_t code_size, ReaderIdentity& identity) {
  Bytes& answer = identity.selector128;
  const auto size = static_cast<uint16_t>(code_size);
  if (answer.size() == 16) {
    if (f.has_version) std::copy(f.version, f.version + 3, answer.begin() + 7);
    answer[10] = static_cast<uint8_t>(size >> 8);
    answer[11] = static_cast<uint8_t>(size);
    answer[12] = static_cast<uint8_t>(f.crc >> 8);
    answer[13] = static_cast<uint8_t>(f.crc);
    if (f.has_date) {
      answer[14] = static_cast<uint8_t>(f.date >> 8);
      answer[15] = static_cast<uint8_t>(f.date);
    }
    return;
  }
  answer.resize(30, 0);
  answer[4] = static_cast<uint8_t>(size >> 8);
  answer[5] = static_cast<uint8_t>(size);
  answer[6] = static_cast<uint8_t>(f.crc >> 8);
  answer[7] = static_cast<uint8_t>(f.crc);
  char text[16];
  if (f.has_version) {
    std::snprintf(text, sizeof text, "%02u.%02u.%02u", f.version[0], f.version[1], f.version[2]);
    std::fill(answer.begin() + 8, answer.begin() + 20, 0);
    std::copy(text, text + 8, answer.begin() + 8);
  }
  if (f.has_date) {
    std::snprintf(text, sizeof text, "%02u/%02u/%04u", f.date & 0x1Fu, (f.date >> 5) & 0x0Fu, 2000u + (f.date >> 9));
    std::copy(text, text + 10, answer.begin() + 20);
  }
}

struct Model {
  const char* name;
  Bytes selector0_tail;  // after the serial number; empty: an older reader's 3 bytes
  bool older;
};

// Product ID, then software/boot byte, hardware byte, baud-rate code, poll
// mask, acknowledge delay.
const Model kModels[] = {
    {"kv-610", {0x01, 0x02, 0x03}, true},                          // older reader: 7-byte answer, start 0x1000
    {"kv-613", {0x4B, 0x05, 0x21, 0x00, 0x00, 0x00}, false},       // the default: not loadable (unknown hardware)
    {"tg-9", {0x50, 0x10, 0x13, 0x00, 0x00, 0x00}, false},         // 0x2000, short record
    {"hw-pd-81x", {0x51, 0x22, 0x11, 0x00, 0x00, 0x00}, false},    // 0x5000, CRC leaves 576 out
    {"zb-7jk", {0x52, 0x01, 0x05, 0x00, 0x00, 0x00}, false},       // 0x1000, short record
    {"zb-7qq", {0x5A, 0x01, 0x05, 0x00, 0x00, 0x00}, false},       // 0x1000, short record
    {"ln-pd-81x-a", {0x30, 0x31, 0x11, 0x05, 0x0F, 0x02}, false},  // 0x1400, CRC leaves 576 out
    {"zb-612", {0x30, 0x31, 0x12, 0x05, 0x00, 0x00}, false},       // 0x1400
    {"ln-pd-81x-b", {0x30, 0x31, 0x14, 0x05, 0x0F, 0x02}, false},  // 0x1400, CRC leaves 576 out
    {"pd-82x", {0x30, 0x31, 0x20, 0x05, 0x0F, 0x02}, false},       // 0x1400
    {"hw-13", {0x30, 0x31, 0x13, 0x05, 0x00, 0x00}, false},        // 0x1000
    {"hw-15", {0x30, 0x31, 0x15, 0x05, 0x00, 0x00}, false},        // 0x1000, CRC leaves 7680 out, short record
};

}  // namespace

uint16_t LoaderCrc16(const uint8_t* data, size_t length) {
  uint16_t crc = 0xCAFE;
  for (size_t i = 0; i < length; ++i) {
    crc = static_cast<uint16_t>(crc ^ data[i]);
    for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1);
  }
  return crc;
}

void FirmwareLoader::Prepare() {
  loading_ = false;
  broken_ = false;
  expected_ = 0;
  blocks_ = 0;
  image_.clear();
}

AnswerData FirmwareAnswer(const ReaderIdentity& identity) {
  AnswerData answer = identity.selector128;
  if (identity.firmware_valid) return answer;
  const size_t erased_from = answer.size() == 16 ? 7 : 4;
  for (size_t i = erased_from; i < answer.size(); ++i) answer[i] = 0xFF;
  return answer;
}

AnswerData LayoutAnswer(const ReaderIdentity& identity) {
  AnswerData answer = identity.selector8;
  if (!identity.firmware_valid && !answer.empty()) answer[answer.size() - 1] |= kLayoutFirmwareInvalid;
  return answer;
}

Answer FirmwareLoader::Handle(const Request& r, ReaderIdentity& identity) {
  if (r.control == 1) return Close(r, identity);
  // Whatever comes of the block, the code is being written over.
  identity.firmware_valid = false;
  // A load starts with block 0; after a refusal, block 0 starts it again.
  if (!loading_ || (broken_ && r.sequence == 0)) {
    Prepare();
    loading_ = true;
  }
  if (broken_ || r.sequence != expected_) {
    broken_ = true;
    return Status(loader_status::kOutOfOrder);
  }
  if (identity.loader.refuse_block && *identity.loader.refuse_block == blocks_) {
    broken_ = true;
    return Status(identity.loader.refuse_status);
  }
  image_.insert(image_.end(), r.data.begin(), r.data.end());
  ++expected_;
  ++blocks_;
  return Status(loader_status::kAccepted);
}

Answer FirmwareLoader::Close(const Request& r, ReaderIdentity& identity) {
  // Every close ends the load, whatever it answers; the image's storage is
  // kept for the next one.
  Answer answer = Check(r, identity);
  Prepare();
  return answer;
}

Answer FirmwareLoader::Check(const Request& r, ReaderIdentity& identity) const {
  if (r.data.size() != kLongRecord && r.data.size() != kShortRecord) return Status(loader_status::kWrongLength);
  if (broken_) return Status(loader_status::kOutOfOrder);
  const NewFirmware firmware = ParseRecord(r.data);
  // The CRC covers the first CRC-length bytes of what came.
  if (firmware.crc_length > image_.size()) return Status(loader_status::kCrcMismatch);
  const uint16_t crc = LoaderCrc16(image_.data(), firmware.crc_length);
  if (crc != firmware.crc) return Status(loader_status::kCrcMismatch);
  Report(firmware, image_.size(), identity);
  identity.firmware_valid = true;
  return Status(loader_status::kAccepted, {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
}

bool ApplyReaderModel(const std::string& name, ReaderIdentity& identity) {
  for (const Model& m : kModels) {
    if (name != m.name) continue;
    identity.selector0.assign(identity.serial.begin(), identity.serial.end());
    identity.selector0.insert(identity.selector0.end(), m.selector0_tail.begin(), m.selector0_tail.end());
    const uint8_t product = m.older ? 0x00 : m.selector0_tail[0];
    const uint8_t hardware = m.older ? 0x00 : m.selector0_tail[2];
    identity.selector8 = {product, hardware, 0x10, 0x00, 0x00, 0x00, 0x80, 0x00};
    return true;
  }
  return false;
}

std::string ReaderModelNames() {
  std::string names;
  for (const Model& m : kModels) {
    if (!names.empty()) names += ", ";
    names += m.name;
  }
  return names;
}

}  // namespace corvane::sim
