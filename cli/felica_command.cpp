#include "cli/felica_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "cli/command.h"
#include "cli/hex_text.h"
#include "cli/json_output.h"
#include "cli/number_option.h"
#include "cli/port_option.h"
#include "cli/reader_session.h"
#include "scan/card_reading.h"
#include "scan/scan_session.h"
#include "util/file_replacement.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

constexpr uint8_t kFelica212 = 5;
constexpr uint8_t kFelica424 = 6;
constexpr int32_t kIdentityReply = 17;  // type code, IDm, PMm
// Between two discoveries while waiting for a card.
constexpr uint32_t kPollPauseMs = 50;

constexpr size_t kBlockSize = 16;
constexpr uint32_t kLastBlock = 0xFFFF;
// Blocks per read or write request: what every FeliCa card takes at once.
constexpr uint32_t kBlocksPerRequest = 4;
constexpr size_t kNodesPerRequest = 32;
constexpr uint16_t kEndOfTree = 0xFFFF;
constexpr uint32_t kMaxTreeIndex = 0xFFFF;
// The second status flag of a block that the service does not have.
constexpr uint8_t kIllegalBlockNumber = 0xA8;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<uint32_t> BlockNumber(const std::string& text) {
  if (text.size() > 5) return std::nullopt;
  return ParseDecimal(text, kLastBlock);
}

std::string Blocks(uint32_t first, uint32_t last) {
  return first == last ? "block " + std::to_string(first)
                       : "blocks " + std::to_string(first) + "-" + std::to_string(last);
}

// A library result and status word in words.
std::string ResultWords(int32_t result, uint16_t status) {
  if (result < 0) return std::string(CV_Get_ErrorText(result)) + " (" + std::to_string(result) + ")";
  return RefusalText(status);
}

// A failed helper call as the outcome's error, with what it was about.
void Failed(FelicaOutcome& outcome, const std::string& what, int32_t result, uint16_t status) {
  outcome.error = "corvane: " + what + " failed: " + ResultWords(result, status);
  if (result < 0) {
    outcome.result = result;
  } else {
    outcome.status = status;
    outcome.error += HintLine(status);
  }
}

// The open reader with the FeliCa card found; the field goes off and the
// reader is closed when it ends.
class FelicaSession {
 public:
  // False with the outcome's exit status and error set when no card came.
  bool Start(const FelicaOptions& options, FelicaOutcome& outcome) {
    reader_.emplace(options.port, FieldUse::kOn);
    if (!reader_->open()) {
      outcome.error = "corvane: " + reader_->error();
      outcome.result = reader_->result();
      return false;
    }
    return Discover(options, outcome);
  }

  uint8_t type_code() const { return reply_[0]; }
  const uint8_t* idm() const { return reply_ + 1; }
  const uint8_t* pmm() const { return reply_ + 9; }

 private:
  bool Discover(const FelicaOptions& options, FelicaOutcome& outcome) {
    // Header "PP", 0, then each FeliCa type code twice, 0.
    std::vector<uint8_t> poll = {0x50, 0x50, 0x00};
    if (!options.rate || *options.rate == 424) poll.insert(poll.end(), {kFelica424, kFelica424});
    if (!options.rate || *options.rate == 212) poll.insert(poll.end(), {kFelica212, kFelica212});
    poll.push_back(0x00);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.time_seconds);
    for (;;) {
      uint16_t status = 0;
      const int32_t result = CV_SCARD_Discover(0, 0, static_cast<uint32_t>(poll.size()), poll.data(),
                                               corvane::scan::kDiscoverTime, sizeof reply_, reply_, &status);
      if (result < 0) {
        Failed(outcome, "the discovery on " + options.port, result, status);
        return false;
      }
      if (result >= kIdentityReply && (reply_[0] == kFelica212 || reply_[0] == kFelica424)) return true;
      if (result == 0 && !corvane::scan::IsNoCardStatus(status)) {
        outcome.error = "corvane: the reader on " + options.port + " refused the discovery: " + RefusalText(status);
        outcome.status = status;
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", options.time_seconds);
        outcome.exit_status = kExitNoCard;
        outcome.error = "corvane: no FeliCa card answered on " + options.port + " within " + seconds + " s";
        return false;
      }
      if (!WaitUnlessStopped(kPollPauseMs)) return false;
    }
  }

  std::optional<ReaderSession> reader_;
  uint8_t reply_[64] = {};
};

std::string CardHeader(const FelicaSession& session) {
  return std::string("FeliCa card at ") + (session.type_code() == kFelica212 ? "212" : "424") + " kbit/s\n" +
         "IDm: " + HexBytes(session.idm(), 8) + "\n" + "PMm: " + HexBytes(session.pmm(), 8) + "\n";
}

// The card as every --json names it: technology, identifier (the IDm), its
// manufacture parameters and the rate it answered at.
Json CardJson(const FelicaSession& session) {
  Json j;
  j["technology"] = "felica";
  j["card"] = nullptr;
  j["identifier"] = HexBytes(session.idm(), 8, "");
  j["identifier_order"] = kIdentifierOrder;
  j["pmm"] = HexBytes(session.pmm(), 8, "");
  j["rate_kbps"] = session.type_code() == kFelica212 ? 212 : 424;
  return j;
}

// A card's two status flags: {"flags": "01A8", "flag1": 1, "flag2": 168,
// "text": "illegal block number"}.
Json FlagsJson(uint8_t flag1, uint8_t flag2) {
  Json j;
  j["flags"] = Hex2(flag1) + Hex2(flag2);
  j["flag1"] = flag1;
  j["flag2"] = flag2;
  const std::string words = StatusFlagsText(flag1, flag2);
  const size_t open = words.find(" (");
  j["text"] = open == std::string::npos ? Json(nullptr) : Json(words.substr(open + 2, words.size() - open - 3));
  return j;
}

// The tree by Search Service Code, index by index up to its end marker.
bool SearchTree(std::vector<FelicaNode>& nodes, FelicaOutcome& outcome) {
  for (uint32_t index = 0; index <= kMaxTreeIndex; ++index) {
    if (StopSignal() != 0) return false;
    const uint8_t at[2] = {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)};
    uint8_t found[CV_FELICA_SERVICE_INFO_MAX];
    uint16_t status = 0;
    const int32_t n = CV_FELICA_SearchServiceCode(at, found, &status);
    if (n <= 0) {
      Failed(outcome, "Search Service Code at index " + std::to_string(index), n, status);
      return false;
    }
    FelicaNode node;
    node.code = Le16(found);
    if (n == 2 && node.code == kEndOfTree) return true;
    if (n == 4) node.end = Le16(found + 2);
    nodes.push_back(node);
  }
  return true;
}

// The card's system codes by Request System Code, as a line of the text
// and the document's "system_codes".
bool SystemCodes(std::string& text, Json& document, FelicaOutcome& outcome) {
  uint8_t codes[CV_FELICA_SYSTEM_CODES_MAX];
  uint16_t status = 0;
  const int32_t code_bytes = CV_FELICA_RequestSystemCode(codes, &status);
  if (code_bytes <= 0) {
    Failed(outcome, "Request System Code", code_bytes, status);
    return false;
  }
  text += "System codes:";
  Json systems = Json::array();
  for (int32_t i = 0; i + 1 < code_bytes; i += 2) {
    const std::string code = Hex4(static_cast<unsigned>(codes[i] << 8 | codes[i + 1]));
    text += " " + code;
    systems.push_back(code);
  }
  text += "\n";
  document["system_codes"] = systems;
  return true;
}

// The key version of every node by Request Service, 32 nodes a request.
bool KeyVersions(std::vector<FelicaNode>& nodes, FelicaOutcome& outcome) {
  for (size_t from = 0; from < nodes.size(); from += kNodesPerRequest) {
    const size_t count = std::min(kNodesPerRequest, nodes.size() - from);
    std::vector<uint8_t> codes;
    for (size_t k = 0; k < count; ++k) {
      codes.push_back(static_cast<uint8_t>(nodes[from + k].code));
      codes.push_back(static_cast<uint8_t>(nodes[from + k].code >> 8));
    }
    uint8_t versions[CV_FELICA_KEY_VERSIONS_MAX];
    uint16_t status = 0;
    const int32_t n = CV_FELICA_RequestService(static_cast<uint32_t>(codes.size()), codes.data(), versions, &status);
    if (n != static_cast<int32_t>(codes.size())) {
      Failed(outcome, "Request Service", n, status);
      return false;
    }
    for (size_t k = 0; k < count; ++k) nodes[from + k].key_version = Le16(versions + 2 * k);
  }
  return true;
}

std::string BlockLine(uint32_t number, const uint8_t* block) {
  char head[16];
  std::snprintf(head, sizeof head, "%5u  ", number);
  std::string text(block, block + kBlockSize);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '.';
  }
  return head + HexBytes(block, kBlockSize) + "  " + text + "\n";
}

struct ReadBlock {
  uint32_t number = 0;
  std::array<uint8_t, kBlockSize> data{};
};

Json BlockJson(const ReadBlock& block) {
  return {{"block", block.number}, {"data", HexBytes(block.data.data(), kBlockSize, "")}};
}

// What reading a range of a service's blocks gave: the blocks in order, and
// how the read ended.
struct ServiceRead {
  enum class End {
    kRange,    // every block of the range was read
    kRefused,  // the card refused block at with its status flags
    kFailed,   // the request for block at failed: failure's error, result, status
    kStopped,  // a stop signal came
  };
  std::vector<ReadBlock> blocks;
  End end = End::kRange;
  uint32_t at = 0;
  uint8_t flag1 = 0, flag2 = 0;
  FelicaOutcome failure;
  bool PastTheEnd() const { return end == End::kRefused && flag2 == kIllegalBlockNumber; }
};

// Reads the blocks of service in range, kBlocksPerRequest a request. A
// request the card refuses (a range past the service's end is refused as a
// whole) or the reader answers with a status word is asked again block by
// block, so that the blocks before the refused one are kept and the block at
// fault is named. A failure of the link to the reader (a negative result)
// ends the read at once.
ServiceRead ReadService(uint16_t service, BlockRange range) {
  ServiceRead got;
  const std::string of_service = " of service " + Hex4(service);
  // One request for count blocks from first; true with the blocks kept, else
  // got says why not.
  const auto request = [&](uint32_t first, uint32_t count) {
    const std::vector<uint8_t> parameters = BlockRequest(service, first, count);
    uint8_t answer[CV_FELICA_PLAIN_READ_MAX] = {};
    uint16_t status = 0;
    const int32_t n = CV_FELICA_ReadBlock(CV_FELICA_PLAIN, static_cast<uint32_t>(parameters.size()), parameters.data(),
                                          answer, &status);
    got.at = first;
    got.failure = FelicaOutcome{};
    const std::string which = Blocks(first, first + count - 1) + of_service;
    if (n <= 0) {
      got.end = ServiceRead::End::kFailed;
      Failed(got.failure, "reading " + which, n, status);
      return false;
    }
    if (answer[0] != 0 || answer[1] != 0) {
      got.end = ServiceRead::End::kRefused;
      got.flag1 = answer[0];
      got.flag2 = answer[1];
      return false;
    }
    // Only what arrived is shown: a reply that holds fewer blocks than
    // asked for is a failure, not a short read.
    if (n != static_cast<int32_t>(3 + kBlockSize * count) || answer[2] != count) {
      got.end = ServiceRead::End::kFailed;
      got.failure.error = "corvane: the card's answer for " + which + " holds " + std::to_string(n) +
                          " bytes instead of " + std::to_string(3 + kBlockSize * count);
      return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
      ReadBlock block;
      block.number = first + k;
      std::copy_n(answer + 3 + kBlockSize * k, kBlockSize, block.data.begin());
      got.blocks.push_back(block);
    }
    got.end = ServiceRead::End::kRange;
    return true;
  };
  for (uint32_t first = range.first; first <= range.last; first += kBlocksPerRequest) {
    if (StopSignal() != 0) {
      got.end = ServiceRead::End::kStopped;
      return got;
    }
    const uint32_t count = std::min(kBlocksPerRequest, range.last - first + 1);
    if (request(first, count)) continue;
    const bool link_failed = got.end == ServiceRead::End::kFailed && got.failure.result.has_value();
    if (count == 1 || link_failed) return got;
    for (uint32_t k = 0; k < count; ++k) {
      if (StopSignal() != 0) {
        got.end = ServiceRead::End::kStopped;
        return got;
      }
      if (!request(first + k, 1)) return got;
    }
  }
  got.end = ServiceRead::End::kRange;
  return got;
}

// A file that appears whole or not at all. It is claimed first, before the
// card is read, so that a folder that cannot take the file is told at once;
// the bytes go into it and it takes the name at the end. Gone again when
// not kept.
class PendingFile {
 public:
  // False with error naming the path and the system's reason.
  bool Open(const std::string& path, std::string& error) {
    path_ = path;
    return Told(file_.Open(path), error);
  }

  // Writes bytes and puts the file in place of the name; false with error.
  bool Commit(const std::string& bytes, std::string& error) {
    int failure = file_.Write(bytes);
    if (failure == 0) failure = file_.Commit();
    if (failure != 0) file_.Abandon();
    return Told(failure, error);
  }

 private:
  bool Told(int failure, std::string& error) const {
    if (failure == 0) return true;
    error = "corvane: cannot write " + path_ + ": " + std::strerror(failure);
    return false;
  }

  std::string path_;
  util::FileReplacement file_;
};

struct FelicaArguments {
  std::string service;
  std::string blocks;
  std::string data;
  std::string output;
};

std::string ServiceCheck(const std::string& text) {
  std::string why;
  return ParseServiceCode(text, why) ? std::string{} : why;
}
std::string RangeCheck(const std::string& text) {
  std::string why;
  return ParseBlockRange(text, why) ? std::string{} : why;
}
std::string BlockCheck(const std::string& text) {
  std::string why;
  if (!ParseBlockRange(text, why)) return why;
  return text.find('-') == std::string::npos ? std::string{} : "give the first block alone: " + text;
}
std::string DataCheck(const std::string& text) {
  std::string why;
  return ParseBlockData(text, why) ? std::string{} : why;
}
std::string OutputCheck(const std::string& text) {
  std::string why;
  return DumpFileNameOk(text, why) ? std::string{} : why;
}

}  // namespace

std::optional<uint16_t> ParseServiceCode(const std::string& text, std::string& why) {
  std::string digits = text;
  if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) digits.erase(0, 2);
  if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c) >= 0; })) {
    why = "\"" + text + "\" is not a service code: give 4 hex digits, e.g. 090F";
    return std::nullopt;
  }
  uint16_t code = 0;
  for (char c : digits) code = static_cast<uint16_t>(code << 4 | HexDigit(c));
  const unsigned attribute = code & 0x3F;
  if (attribute < 0x08 || attribute > 0x17) {
    why = Hex4(code) + " is not a service code: its low 6 bits (the attribute) must be 08 to 17";
    return std::nullopt;
  }
  return code;
}

std::optional<BlockRange> ParseBlockRange(const std::string& text, std::string& why) {
  const size_t dash = text.find('-');
  const auto first = BlockNumber(text.substr(0, dash));
  const auto last = dash == std::string::npos ? first : BlockNumber(text.substr(dash + 1));
  if (!first || !last) {
    why = "\"" + text + "\" is not a block or block range: give N or N-M, block numbers 0 to 65535";
    return std::nullopt;
  }
  if (*last < *first) {
    why = "the block range " + text + " ends before it starts";
    return std::nullopt;
  }
  return BlockRange{*first, *last};
}

std::optional<std::vector<uint8_t>> ParseBlockData(const std::string& text, std::string& why) {
  std::string digits;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '-') continue;
    if (HexDigit(c) < 0) {
      why = "the block data must be hex digits, e.g. 00112233445566778899AABBCCDDEEFF";
      return std::nullopt;
    }
    digits += c;
  }
  if (digits.size() % 2 != 0 || digits.empty() || digits.size() / 2 % kBlockSize != 0) {
    why = "the block data has " + std::to_string(digits.size() / 2) + (digits.size() % 2 != 0 ? " and a half" : "") +
          " bytes: give 16 bytes a block";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(HexDigit(digits[i]) << 4 | HexDigit(digits[i + 1])));
  }
  return bytes;
}

std::vector<uint8_t> BlockRequest(uint16_t service, uint32_t first, uint32_t count) {
  std::vector<uint8_t> request = {0x01, static_cast<uint8_t>(service), static_cast<uint8_t>(service >> 8),
                                  static_cast<uint8_t>(count)};
  for (uint32_t number = first; number < first + count; ++number) {
    if (number <= 0xFF) {
      // Bit 7: a 2-byte element with a 1-byte block number; service 0 of the list.
      request.insert(request.end(), {0x80, static_cast<uint8_t>(number)});
    } else {
      request.insert(request.end(), {0x00, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
    }
  }
  return request;
}

std::string ServiceKind(uint16_t code) {
  const unsigned attribute = code & 0x3F;
  std::string kind;
  if (attribute >= 0x08 && attribute <= 0x0F) {
    kind = attribute < 0x0C ? "random" : "cyclic";
    kind += (attribute & 0x02) != 0 ? ", read-only" : ", read/write";
  } else if (attribute >= 0x10 && attribute <= 0x17) {
    static const char* const kPurse[] = {"direct", "cashback", "decrement", "read-only"};
    kind = std::string("purse, ") + kPurse[(attribute >> 1) & 0x03];
  } else {
    return "attribute " + Hex4(attribute).substr(2);
  }
  return kind + ((attribute & 0x01) != 0 ? ", no key" : ", key");
}

std::string FormatTree(const std::vector<FelicaNode>& nodes) {
  std::string text;
  std::vector<uint16_t> open_ends;  // the areas the next node may lie in
  for (const FelicaNode& node : nodes) {
    while (!open_ends.empty() && node.code > open_ends.back()) open_ends.pop_back();
    const std::string indent(2 * (open_ends.size() + 1), ' ');
    if (node.end) {
      // clang-format off
      text += indent + "area " + Hex4(node.code) + "-" + Hex4(*node.end) + "  key version " +
              Hex4(node.key_version) + "\n";
      // clang-format on
      open_ends.push_back(*node.end);
    } else {
      text += indent + "service " + Hex4(node.code) + "  key version " + Hex4(node.key_version) + "  " +
              ServiceKind(node.code) + "\n";
    }
  }
  return text;
}

std::string StatusFlagsText(uint8_t flag1, uint8_t flag2) {
  struct Meaning {
    uint8_t flag;
    const char* text;
  };
  static const Meaning kMeanings[] = {
      {0x01, "purse under- or overflow"},
      {0x02, "cashback over its limit"},
      {0x70, "memory error"},
      {0x71, "memory worn out"},
      {0xA1, "illegal number of services"},
      {0xA2, "illegal number of blocks"},
      {0xA3, "illegal service order in the block list"},
      {0xA4, "illegal service type"},
      {0xA5, "access not allowed: the service needs a key"},
      {0xA6, "illegal service code list: no such service"},
      {0xA7, "illegal access mode"},
      {0xA8, "illegal block number"},
      {0xA9, "write failed"},
  };
  std::string text = HexBytes(&flag1, 1) + " " + HexBytes(&flag2, 1);
  for (const Meaning& m : kMeanings) {
    if (m.flag == flag2) return text + " (" + m.text + ")";
  }
  return text;
}

std::string RefusalText(uint16_t status) {
  const char* words = nullptr;
  switch (status) {
    case CV_SW_FELICA_DATA_LENGTH: words = "the data is too long for the crypto module"; break;
    case CV_SW_FELICA_MODULE_REPLY: words = "the crypto module's reply has a length out of range"; break;
    case CV_SW_FELICA_ARGUMENTS: words = "the library refused the arguments"; break;
    case CV_SW_FELICA_REPLY_LENGTH: words = "the card's reply has the wrong length"; break;
    case CV_SW_FELICA_RESPONSE_CODE: words = "the card's reply has the wrong response code"; break;
    case CV_SW_FELICA_IDM: words = "the reply came from another card"; break;
    case CV_SW_FELICA_COUNT: words = "a count in the card's reply disagrees with its length"; break;
    case CV_SW_NO_CARD: words = "no card answered"; break;
    case CV_SW_CARD_MUTE: words = "the card did not answer"; break;
    default: return "status " + StatusWords(status);
  }
  const Json named = StatusJson(status);
  return std::string(words) + " (status " + Hex4(status) + ", " + named["name"].get<std::string>() + ")";
}

FelicaOutcome RunFelicaInfo(const FelicaOptions& options) {
  FelicaOutcome outcome;
  FelicaSession session;
  if (!session.Start(options, outcome)) return outcome;
  std::string text = CardHeader(session);
  Json document = CardJson(session);
  // What was found so far, for a failure part of the way.
  const auto partial = [&] {
    outcome.out = options.json ? Document(document) : text;
    return outcome;
  };

  if (!SystemCodes(text, document, outcome)) return partial();

  uint16_t status = 0;
  uint8_t mode = 0;
  const int32_t got_mode = CV_FELICA_RequestResponse(&mode, &status);
  if (got_mode != 1) {
    Failed(outcome, "Request Response", got_mode, status);
    return partial();
  }
  text += "Mode: " + std::to_string(mode) + "\n";
  document["mode"] = mode;

  std::vector<FelicaNode> nodes;
  if (!SearchTree(nodes, outcome) || !KeyVersions(nodes, outcome)) return StopSignal() != 0 ? outcome : partial();
  text += "Areas and services:\n" + FormatTree(nodes);
  Json tree = Json::array();
  for (const FelicaNode& node : nodes) {
    Json n;
    n["kind"] = node.end ? "area" : "service";
    n["code"] = Hex4(node.code);
    if (node.end) n["end"] = Hex4(*node.end);
    n["key_version"] = Hex4(node.key_version);
    if (!node.end) n["attribute"] = ServiceKind(node.code);
    tree.push_back(n);
  }
  document["nodes"] = tree;
  outcome.exit_status = kExitSuccess;
  return partial();
}

FelicaOutcome RunFelicaRead(const FelicaOptions& options, uint16_t service, BlockRange blocks) {
  FelicaOutcome outcome;
  FelicaSession session;
  if (!session.Start(options, outcome)) return outcome;
  std::string text;
  Json document = CardJson(session);
  document["service"] = Hex4(service);
  Json end = nullptr;
  const ServiceRead got = ReadService(service, blocks);
  if (got.end == ServiceRead::End::kStopped) return outcome;
  Json read = Json::array();
  for (const ReadBlock& block : got.blocks) {
    text += BlockLine(block.number, block.data.data());
    read.push_back(BlockJson(block));
  }
  const auto finish = [&] {
    document["blocks"] = read;
    document["end"] = end;
    outcome.out = options.json ? Document(document) : text;
    return outcome;
  };
  if (got.end == ServiceRead::End::kFailed) {
    outcome.error = got.failure.error;
    outcome.result = got.failure.result;
    outcome.status = got.failure.status;
    return finish();
  }
  if (got.end == ServiceRead::End::kRefused) {
    const std::string flags = "status flags " + StatusFlagsText(got.flag1, got.flag2);
    end = {{"block", got.at}, {"status_flags", FlagsJson(got.flag1, got.flag2)}};
    if (got.PastTheEnd() && !got.blocks.empty()) {
      // The range ran past the end of the service: what it has was read.
      outcome.exit_status = kExitSuccess;
      if (!options.json) {
        outcome.error = "corvane: service " + Hex4(service) + " ends at block " + std::to_string(got.at - 1) +
                        ": the card refused block " + std::to_string(got.at) + ", " + flags;
      }
      end["past_the_end"] = true;
      return finish();
    }
    end["past_the_end"] = false;
    outcome.error =
        "corvane: the card refused to read " + Blocks(got.at, got.at) + " of service " + Hex4(service) + ": " + flags;
    return finish();
  }
  outcome.exit_status = kExitSuccess;
  return finish();
}

FelicaOutcome RunFelicaWrite(const FelicaOptions& options, uint16_t service, uint32_t first,
                             const std::vector<uint8_t>& data) {
  FelicaOutcome outcome;
  const auto total = static_cast<uint32_t>(data.size() / kBlockSize);
  if (total == 0 || data.size() % kBlockSize != 0) {
    outcome.exit_status = kExitUsage;
    outcome.error = "corvane: the block data has " + std::to_string(data.size()) + " bytes: give 16 bytes a block";
    return outcome;
  }
  if (first + total - 1 > kLastBlock) {
    outcome.exit_status = kExitUsage;
    outcome.error =
        "corvane: " + std::to_string(total) + " blocks from block " + std::to_string(first) + " run past block 65535";
    return outcome;
  }
  FelicaSession session;
  if (!session.Start(options, outcome)) return outcome;
  std::string text;
  Json document = CardJson(session);
  document["service"] = Hex4(service);
  Json written = Json::array();
  const auto finish = [&] {
    document["written"] = written;
    outcome.out = options.json ? Document(document) : text;
    return outcome;
  };
  for (uint32_t done = 0; done < total; done += kBlocksPerRequest) {
    const uint32_t count = std::min(kBlocksPerRequest, total - done);
    const std::string which = Blocks(first + done, first + done + count - 1) + " of service " + Hex4(service);
    std::vector<uint8_t> request = BlockRequest(service, first + done, count);
    const auto from = data.begin() + static_cast<std::ptrdiff_t>(done * kBlockSize);
    request.insert(request.end(), from, from + static_cast<std::ptrdiff_t>(count * kBlockSize));
    uint8_t flags[CV_FELICA_RESULT_SIZE];
    uint16_t status = 0;
    const int32_t n =
        CV_FELICA_WriteBlock(CV_FELICA_PLAIN, static_cast<uint32_t>(request.size()), request.data(), flags, &status);
    if (n != CV_FELICA_RESULT_SIZE) {
      Failed(outcome, "writing " + which, n, status);
      return finish();
    }
    if (flags[0] != 0 || flags[1] != 0) {
      outcome.error =
          "corvane: the card refused to write " + which + ": status flags " + StatusFlagsText(flags[0], flags[1]);
      document["refused"] = {{"block", first + done}, {"status_flags", FlagsJson(flags[0], flags[1])}};
      return finish();
    }
    text += "wrote " + which + "\n";
    for (uint32_t k = 0; k < count; ++k) written.push_back(first + done + k);
  }
  outcome.exit_status = kExitSuccess;
  return finish();
}

bool OpensWithoutKey(uint16_t code) {
  // A service's attribute (its low 6 bits, 08 to 17) has bit 0 set when the
  // service opens without a key: 09, 0B random, 0D, 0F cyclic, 11, 13, 15,
  // 17 purse; the even attributes need mutual authentication first.
  return (code & 0x01) != 0;
}

bool DumpFileNameOk(const std::string& path, std::string& why) {
  const std::string extension = ".json";
  const auto ends_json = [&] {
    if (path.size() <= extension.size()) return false;
    for (size_t k = 0; k < extension.size(); ++k) {
      if (std::tolower(static_cast<unsigned char>(path[path.size() - extension.size() + k])) != extension[k])
        return false;
    }
    return true;
  };
  if (!ends_json() || path.back() == '/') {
    why = "\"" + path + "\": a FeliCa dump is written as JSON, to a name ending in .json (e.g. card.json)";
    return false;
  }
  return true;
}

FelicaOutcome RunFelicaDump(const FelicaOptions& options, const std::string& output) {
  FelicaOutcome outcome;
  PendingFile file;
  if (!output.empty() && !file.Open(output, outcome.error)) return outcome;
  FelicaSession session;
  if (!session.Start(options, outcome)) return outcome;
  std::string text = CardHeader(session);
  Json document = CardJson(session);
  Json services = Json::array();
  // The services it could not read, for the text's last lines and the error.
  std::string not_read;
  std::string errors;
  const auto finish = [&] {
    document["services"] = services;
    document["complete"] = errors.empty();
    if (!not_read.empty()) text += "\nNot read:\n" + not_read;
    outcome.out = options.json ? Document(document) : text;
    return outcome;
  };
  const auto failed = [&](const std::string& error) {
    outcome.error = error;
    if (!output.empty()) outcome.error += "\ncorvane: " + output + " was not written";
    return finish();
  };
  if (!SystemCodes(text, document, outcome)) return failed(outcome.error);
  std::vector<FelicaNode> nodes;
  if (!SearchTree(nodes, outcome)) return StopSignal() != 0 ? outcome : failed(outcome.error);

  for (const FelicaNode& node : nodes) {
    if (node.end) continue;  // an area
    const std::string code = Hex4(node.code);
    text += "\nService " + code + " (" + ServiceKind(node.code) + "): ";
    Json entry;
    entry["code"] = code;
    entry["attribute"] = ServiceKind(node.code);
    entry["needs_key"] = !OpensWithoutKey(node.code);
    Json blocks = Json::array();
    if (!OpensWithoutKey(node.code)) {
      text += "not read, it needs a key\n";
      not_read += "  " + code + "  needs a key\n";
      entry["blocks"] = blocks;
      entry["complete"] = false;
      entry["unread"] = {{"reason", "needs_key"}, {"block", nullptr}, {"message", "the service needs a key"}};
      services.push_back(entry);
      continue;
    }
    const ServiceRead got = ReadService(node.code, BlockRange{0, kLastBlock});
    if (got.end == ServiceRead::End::kStopped) return outcome;
    std::string lines;
    for (const ReadBlock& block : got.blocks) {
      lines += BlockLine(block.number, block.data.data());
      blocks.push_back(BlockJson(block));
    }
    entry["blocks"] = blocks;
    const std::string count = std::to_string(got.blocks.size()) + (got.blocks.size() == 1 ? " block" : " blocks");
    // The card refuses the block after the service's last: that is its end.
    if (got.end == ServiceRead::End::kRange || got.PastTheEnd()) {
      text += count + "\n" + lines;
      entry["complete"] = true;
      entry["unread"] = nullptr;
      services.push_back(entry);
      continue;
    }
    if (got.end == ServiceRead::End::kFailed && got.failure.result) {
      // The link to the reader failed: nothing more can be read.
      entry["complete"] = false;
      services.push_back(entry);
      text += count + " before the reader failed\n" + lines;
      outcome.result = got.failure.result;
      return failed(got.failure.error);
    }
    Json unread;
    std::string reason;
    if (got.end == ServiceRead::End::kRefused) {
      reason = "the card refused it, status flags " + StatusFlagsText(got.flag1, got.flag2);
      unread = {{"reason", "card_refused"},
                {"block", got.at},
                {"message", reason},
                {"status_flags", FlagsJson(got.flag1, got.flag2)}};
    } else if (got.failure.status) {
      reason = RefusalText(*got.failure.status);
      unread = {{"reason", "reader_refused"},
                {"block", got.at},
                {"message", reason},
                {"status", StatusJson(*got.failure.status)}};
    } else {
      reason = MessageOf(got.failure.error);
      unread = {{"reason", "bad_reply"}, {"block", got.at}, {"message", reason}};
    }
    const std::string where = "from block " + std::to_string(got.at) + ": " + reason;
    text += count + ", then not read " + where + "\n" + lines;
    not_read += "  " + code + "  " + where + "\n";
    errors += (errors.empty() ? "" : "\n") + std::string("corvane: service ") + code + " could not be read " + where;
    entry["complete"] = false;
    entry["unread"] = unread;
    services.push_back(entry);
  }

  finish();
  outcome.exit_status = errors.empty() ? kExitSuccess : kExitIncomplete;
  outcome.error = errors;
  if (output.empty()) return outcome;
  std::string why;
  if (!file.Commit(Document(document), why)) {
    // Nothing is lost: the dump goes to standard output instead.
    outcome.exit_status = kExitFailure;
    outcome.error = why + (errors.empty() ? "" : "\n" + errors);
    outcome.out = options.json ? Document(document) : text;
    return outcome;
  }
  if (!options.json) {
    size_t whole = 0, block_count = 0;
    for (const Json& entry : services) {
      if (entry["complete"].get<bool>()) ++whole;
      block_count += entry["blocks"].size();
    }
    outcome.out = "Wrote " + output + ": IDm " + HexBytes(session.idm(), 8) + ", " + std::to_string(services.size()) +
                  (services.size() == 1 ? " service, " : " services, ") + std::to_string(whole) + " read whole, " +
                  std::to_string(block_count) + (block_count == 1 ? " block\n" : " blocks\n") +
                  (not_read.empty() ? "" : "Not read:\n" + not_read);
  }
  return outcome;
}

void AddFelicaCommand(CLI::App& root, CommandList& commands) {
  auto options = std::make_shared<FelicaOptions>();
  auto arguments = std::make_shared<FelicaArguments>();
  CLI::App* felica = root.add_subcommand("felica", "Talk to the FeliCa card in the reader's field");
  felica->require_subcommand(1);
  felica
      ->add_option("--rate", options->rate,
                   "Look for a card at this rate only, 212 or 424 kbit/s (default: either, 424 first), "
                   "e.g. --rate 212")
      ->option_text("212|424")
      ->transform(WholeNumber(212, 424))
      ->check(CLI::IsMember({212, 424}).description(""));
  felica
      ->add_option("--time", options->time_seconds,
                   "How long to wait for a FeliCa card in seconds, 0 to 86400 (default 5); 0 looks once, "
                   "e.g. --time 10")
      ->option_text("SECONDS")
      ->check(SecondsUpTo(86400.0));

  CLI::App* info = felica->add_subcommand(
      "info", "Print the card's IDm, PMm, system codes, mode and its areas and services with key versions");
  info->fallthrough();
  info->footer("--rate and --time of corvane felica may follow, e.g. corvane felica info --rate 212");

  CLI::App* read = felica->add_subcommand("read", "Read blocks of a service without encryption");
  read->fallthrough();
  read->footer(
      "Each block is one line: its number, its 16 bytes in hex and as text. A range that runs past the end of "
      "the service prints the blocks up to the end and says on standard error where and why it stopped; that "
      "is a success (exit status 0) when at least one block was read.\n"
      "--rate and --time of corvane felica may follow, e.g. corvane felica read 090F 0-9 --rate 212");
  read->add_option("SERVICE", arguments->service, "Service code, 4 hex digits, e.g. 090F")
      ->required()
      ->check(CLI::Validator(ServiceCheck, ""));
  read->add_option("BLOCK", arguments->blocks, "Block number or range, e.g. 0 or 0-5")
      ->required()
      ->check(CLI::Validator(RangeCheck, ""));

  CLI::App* write = felica->add_subcommand("write", "Write blocks of a service without encryption");
  write->fallthrough();
  write->footer(
      "More than 16 bytes write the blocks that follow too, 4 to a request.\n"
      "--rate and --time of corvane felica may follow, e.g. corvane felica write 1009 0 HEX --rate 212");
  write->add_option("SERVICE", arguments->service, "Service code, 4 hex digits, e.g. 1009")
      ->required()
      ->check(CLI::Validator(ServiceCheck, ""));
  write->add_option("BLOCK", arguments->blocks, "First block to write, e.g. 3")
      ->required()
      ->check(CLI::Validator(BlockCheck, ""));
  write
      ->add_option("HEX", arguments->data,
                   "Block data, 16 bytes a block, as hex (spaces allowed in quotes), "
                   "e.g. 00112233445566778899AABBCCDDEEFF")
      ->required()
      ->check(CLI::Validator(DataCheck, ""));

  CLI::App* dump = felica->add_subcommand(
      "dump", "Read every service the card lists that opens without a key, each from block 0 to its end");
  dump->fallthrough();
  dump->add_option("--output", arguments->output,
                   "Write the dump as JSON to this file (its name must end in .json), whole or not at all; "
                   "standard output then gets a summary, e.g. --output card.json")
      ->option_text("FILE.json")
      ->check(CLI::Validator(OutputCheck, ""));
  dump->footer(
      "The card's IDm, PMm and system codes head the dump, then each service that Search Service Code lists: "
      "its code, its kind, and its blocks one a line as corvane felica read prints them. A service opens without "
      "a key when bit 0 of its attribute is set; the others are listed as not read, it needs a key. A service "
      "that could not be read to its end (the card's status flags, the reader's status word) is named with the "
      "block and the reason, here and under \"Not read\" at the end, and the dump goes on with the next.\n"
      "--json prints the dump as one object (docs/json/felica_dump.schema.json); --output writes that object to "
      "a file, which appears whole once the dump is done and is not written when the reader fails.\n"
      "Exit status: 0 every service that opens without a key was read to its end, 1 no FeliCa card, 2 a "
      "failure of the reader or of the file (named on standard error), 3 a service that opens without a key "
      "could not be read to its end (named on standard error; the dump and the file hold the rest), 64 a "
      "usage error, 130 (143) stopped by Ctrl-C (SIGTERM): nothing printed, no file written.\n"
      "--rate and --time of corvane felica may follow, e.g. corvane felica dump --rate 212\n\n"
      "Examples:\n"
      "  corvane felica dump\n"
      "      every service that opens without a key, block by block\n"
      "  corvane felica dump --output card.json\n"
      "      the same as JSON into card.json, a summary on standard output");

  felica->footer(
      "Plain FeliCa commands to the card that a discovery finds; blocks are read and written without "
      "encryption, so services that need a key refuse (status flags FF A5). --json prints one object "
      "(docs/json/felica.schema.json): the card's \"technology\", \"identifier\" (the IDm) and \"pmm\", then "
      "what the subcommand found.\n"
      "Exit status: 0 done, 1 no FeliCa card, 2 a failure or a refusal (named on standard error), 3 a dump "
      "with a service that could not be read (corvane felica dump --help), 64 a usage error, 130 (143) stopped "
      "by Ctrl-C (SIGTERM): the field off, the port closed.\n"
      "Devices are found through $CORVANE_DEVICES (default /etc/corvane/devices).\n\n"
      "Examples:\n"
      "  corvane felica info\n"
      "      the card's identity, system codes and service tree\n"
      "  corvane felica read 090F 0-9\n"
      "      blocks 0 to 9 of service 090F, one line each, up to the service's end\n"
      "  corvane felica write 1009 2 \"0011223344556677 8899AABBCCDDEEFF\"\n"
      "      block 2 of service 1009\n"
      "  corvane felica dump --json\n"
      "      every service that opens without a key, as JSON\n"
      "  corvane felica info --rate 212 --port COM3 --time 30\n"
      "      wait up to 30 s for a card at 212 kbit/s on COM3");

  commands.push_back(Command{felica, [=] {
                               ApplyGlobalOptions(*options);
                               FelicaOutcome outcome;
                               std::string why;
                               if (info->parsed()) {
                                 outcome = RunFelicaInfo(*options);
                               } else if (dump->parsed()) {
                                 outcome = RunFelicaDump(*options, arguments->output);
                               } else if (read->parsed()) {
                                 outcome = RunFelicaRead(*options, *ParseServiceCode(arguments->service, why),
                                                         *ParseBlockRange(arguments->blocks, why));
                               } else {
                                 outcome = RunFelicaWrite(*options, *ParseServiceCode(arguments->service, why),
                                                          ParseBlockRange(arguments->blocks, why)->first,
                                                          *ParseBlockData(arguments->data, why));
                               }
                               return Finish(outcome);
                             }});
}

}  // namespace corvane::cli
