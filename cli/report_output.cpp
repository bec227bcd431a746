/*
 * Converts first and filters '\r' bytewise, which cannot split a multibyte UTF-8 character; empty
 * text becomes a single newline.
 */
#include "cli/report_output.h"

#include "scan/text.h"

namespace corvane::cli {

std::string ReportForTerminal(std::u16string_view report) {
  const std::string utf8 = corvane::scan::ToUtf8(report);
  std::string out;
  out.reserve(utf8.size() + 1);
  for (char c : utf8) {
    if (c != '\r') out.push_back(c);
  }
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  return out;
}

}  // namespace corvane::cli
