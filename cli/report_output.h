// The report text, UTF-16 with "\r\n" line ends, as UTF-8 for a terminal.
#pragma once

#include <string>
#include <string_view>

namespace corvane::cli {

// "\r\n" becomes "\n"; a lone '\r' is dropped. The result ends with "\n".
std::string ReportForTerminal(std::u16string_view report);

}  // namespace corvane::cli
