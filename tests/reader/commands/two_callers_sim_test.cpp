// Two threads of one program talking to the simulator's reader at once, one
// asking for system information selector 0 over and over, the other for
// selector 128. Each gets its own selector's answer or CV_E_BUSY, never the
// other's; a refused call writes nothing and sends nothing: the reader
// serves exactly one request per answer that came back.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "sim/scenario/scenario.h"
#include "testing/sim_harness.h"
#include "wce_corvane.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Requests served so far, from the simulator's "status" line.
long RequestsServed(corvane::test::SimHarness& sim) {
  const std::string status = sim.Control("status");
  const std::size_t at = status.find("requests=");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 9));
}

struct CallerTally {
  int answers = 0;
  int busy = 0;
  std::vector<std::string> faults;  // what went wrong, for the report
};

// Asks for one selector until `wanted` answers have come, checking each.
void AskRepeatedly(uint16_t selector, const Bytes& expected, int wanted, CallerTally& tally) {
  while (tally.answers < wanted && tally.faults.size() < 5) {
    std::array<uint8_t, 128> reply;
    reply.fill(0xEE);
    uint16_t status = 0xEEEE;
    const int32_t result = CV_Get_SysInfo(selector, reply.data(), &status);
    if (result == CV_E_BUSY) {
      ++tally.busy;
      if (status != 0xEEEE || reply[0] != 0xEE) tally.faults.push_back("a refused call wrote its outputs");
      continue;
    }
    if (result != static_cast<int32_t>(expected.size()) || Bytes(reply.begin(), reply.begin() + result) != expected) {
      tally.faults.push_back("selector " + std::to_string(selector) + ": result " + std::to_string(result) + " (" +
                             CV_Get_ErrorText(result) + ")");
      continue;
    }
    ++tally.answers;
  }
}

TEST(TwoCallers, EachThreadGetsItsOwnAnswerOrIsRefused) {
  corvane::test::SimHarness sim(corvane::sim::DefaultScenario(), {"COM1"});
  ASSERT_EQ(CV_Init_Library(1, 0), 0);
  // Each selector's answer, asked for alone.
  std::array<uint8_t, 128> reply{};
  uint16_t status = 0;
  const int32_t product = CV_Get_SysInfo(0, reply.data(), &status);
  ASSERT_GT(product, 0);
  const Bytes product_answer(reply.begin(), reply.begin() + product);
  const int32_t firmware = CV_Get_SysInfo(128, reply.data(), &status);
  ASSERT_GT(firmware, 0);
  const Bytes firmware_answer(reply.begin(), reply.begin() + firmware);
  ASSERT_NE(product_answer, firmware_answer);
  const long before = RequestsServed(sim);

  constexpr int kAnswers = 200;
  CallerTally first, second;
  std::thread a([&] { AskRepeatedly(0, product_answer, kAnswers, first); });
  std::thread b([&] { AskRepeatedly(128, firmware_answer, kAnswers, second); });
  a.join();
  b.join();

  for (const std::string& fault : first.faults) ADD_FAILURE() << fault;
  for (const std::string& fault : second.faults) ADD_FAILURE() << fault;
  EXPECT_EQ(first.answers, kAnswers);
  EXPECT_EQ(second.answers, kAnswers);
  EXPECT_EQ(RequestsServed(sim), before + first.answers + second.answers) << "refused calls went on the line";
  // The session is intact for whoever comes next.
  EXPECT_EQ(CV_Get_SysInfo(0, reply.data(), &status), product);
  EXPECT_EQ(CV_Exit_Library(), 1);
}

}  // namespace
