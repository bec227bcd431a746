// What the report box shows for each scan result message, and the card
// text files that may stand in for a generated report.
#include <fstream>
#include <string>

#include "scan/scan_session.h"
#include "scan/text.h"
#include "wince/window.h"

namespace corvane::scan {
namespace {

constexpr size_t kCardFileLimit = 8191;

// "\r\n <lead>\r\n Result = %d, Status = %04X"
void FormatFailure(ScannedCard& card, std::u16string_view lead, LPARAM result, uint16_t status) {
  Line<kReportTextSize> text;
  text << u"\r\n " << lead << u"\r\n Result = ";
  text.Dec(result) << u", Status = ";
  text.Hex4(status);
  AssignText(card.reportText, text.view());
}

}  // namespace

bool ApplyCardTextFile(ScannedCard& card, const std::filesystem::path& cardDataDirectory) {
  const std::u16string_view serial = TextOf(card.serialText);
  // No card has been decoded yet, or this card's format was unknown and the
  // name is still the previous card's: there is no name of its own to look
  // for.
  if (serial.empty() || !card.serialTextCurrent) return false;
  std::filesystem::path file = cardDataDirectory / std::filesystem::path(std::u16string(serial) + u".txt");
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string bytes(kCardFileLimit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto got = in.gcount();
  if (in.bad() || got <= 2) return false;
  bytes.resize(static_cast<size_t>(got));
  AssignText(card.reportText, DecodeTextFile(bytes));
  return true;
}

std::u16string_view ScanResultText(ScannedCard& card, UINT message, WPARAM wParam, LPARAM lParam, bool displayRawData,
                                   const std::filesystem::path& cardDataDirectory) {
  switch (message) {
    case kMsgCardRead:
      if (!displayRawData) ApplyCardTextFile(card, cardDataDirectory);
      break;
    case kMsgNoCard: return u"\r\n No card detected";
    case kMsgScanFailed: {
      Line<kReportTextSize> text;
      text << u"\r\n Discover returned ";
      text.Dec(lParam) << u", status=";
      text.Hex4(static_cast<uint16_t>(wParam));
      AssignText(card.reportText, text.view());
      break;
    }
    case kMsgIso15693Off:
      FormatFailure(card, u"Enable ISO 15693 failed.", lParam, static_cast<uint16_t>(wParam));
      break;
    case kMsgIso15693NotFound: {
      Line<kReportTextSize> text;
      text << u"\r\n No ISO 15693 detected.\r\n Result = ";
      text.Dec(lParam) << u", Status = ";
      text.Hex4(static_cast<uint16_t>(wParam & 0xFFFF)) << u"/";
      text.Hex2(static_cast<uint8_t>((wParam >> 16) & 0xFF));
      AssignText(card.reportText, text.view());
      break;
    }
    case kMsgIso15693SelectFailed:
      FormatFailure(card, u"ISO 15693 select failed.", lParam, static_cast<uint16_t>(wParam));
      break;
    default: break;
  }
  return TextOf(card.reportText);
}

std::filesystem::path DefaultCardDataDirectory() {
  char program[4096];
  const DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
  if (n == 0 || n >= sizeof program) return "CardData";
  return std::filesystem::path(program).parent_path() / "CardData";
}

}  // namespace corvane::scan
