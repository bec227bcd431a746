// tshark with the built dissector, for the tests that read captures back:
// each packet's fields as tshark prints them (-T fields), one row per packet.
#pragma once

#include <string>
#include <vector>

namespace corvane::test {

class Tshark {
 public:
  using Row = std::vector<std::string>;
  using Rows = std::vector<Row>;

  // Whether tshark was found when the build was configured.
  static bool Available();
  // Why a test that needs it is skipped.
  static std::string Missing();

  // The fields of each packet the display filter lets through ("" = all);
  // several occurrences of a field in one packet are joined with ",". A
  // tshark that fails or complains about the dissector fails the test.
  static Rows Fields(const std::string& capture, const std::vector<std::string>& fields,
                     const std::string& filter = "");
};

}  // namespace corvane::test
