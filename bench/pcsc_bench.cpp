// SELECT of the Calypso application and READ RECORD, through pcscd and the
// PC/SC driver, beside the same two exchanges through the library directly,
// over corvane-sim paced at 115200 baud; the figure is their ratio (goal at
// most 1.10: the daemon and the driver add little to what the line costs).
// The library runs first, then the daemon (the port is the one holder's at
// a time), then the library again, so that the baseline brackets the figure.
//
//   pcsc_bench [--rounds N] [--line-rate BAUD]
#include <winscard.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "testing/pcscd_process.h"
#include "testing/sim_process.h"
#include "wce_corvane.h"

namespace {

// The fifth byte, 0x08, is the length of the name that follows, so it has to change together with
// the eight characters; the closing 0x00 is Le, which asks for whatever length the card has.
constexpr uint8_t kSelect[] = {0x00, 0xA4, 0x04, 0x00, 0x08, '1', 'T', 'I', 'C', '.', 'I', 'C', 'A', 0x00};
// P1 asks for record 1. P2 0x3C holds the short file identifier in its upper five bits (0x3C >> 3
// = 7), and its low bits 100 say that P1 is a record number.
constexpr uint8_t kReadRecord[] = {0x00, 0xB2, 0x01, 0x3C, 0x00};
constexpr uint8_t kPollList[18] = {0x50, 0x50, 0x00, 1, 1, 2, 2, 3, 3, 6, 6, 5, 5, 4, 4, 7, 7, 0x00};

// One round through the library: both exchanges answered with 9000.
bool LibraryRound() {
  uint8_t reply[512];
  uint16_t status = 0;
  // A result of 0 passes for the SELECT, while the READ RECORD below has to return more than 0.
  // The status word is checked both times, as a card can answer and still refuse.
  if (CV_ISO14443B_Transceive(0, 0, sizeof kSelect, kSelect, 660, sizeof reply, reply, &status) < 0 || status != 0x9000)
    return false;
  return CV_ISO14443B_Transceive(0, 0, sizeof kReadRecord, kReadRecord, 660, sizeof reply, reply, &status) > 0 &&
         status == 0x9000;
}

// Appends its times to ms without clearing it, so the two calls from main pool their samples: 50
// rounds give 100 library times beside 50 of the daemon's. Opening and discovery stay outside the
// timed part.
bool LibraryRounds(const std::string& device, int rounds, std::vector<double>& ms, std::string& failure) {
  CV_Set_PortDevice(1, device.c_str());
  const int32_t opened = CV_Init_Library(1, 0);
  if (opened != 0) {
    failure = "the library did not open " + device + ": " + CV_Get_ErrorText(opened);
    return false;
  }
  uint8_t reply[64];
  uint16_t status = 0;
  bool ok = CV_SCARD_Discover(0, 0, sizeof kPollList, kPollList, 10, sizeof reply, reply, &status) > 0;
  if (!ok) failure = "the library's discovery found no card";
  for (int k = 0; ok && k < rounds; ++k) {
    const int64_t start = corvane::bench::NowNs();
    ok = LibraryRound();
    ms.push_back(static_cast<double>(corvane::bench::NowNs() - start) / 1e6);
    if (!ok) failure = "an exchange through the library failed";
  }
  // Reached after a failed discovery or exchange too, so that the port is given up before pcscd or
  // the next library run opens it.
  CV_Set_RFDriver(31, &status);
  CV_Exit_Library();
  return ok;
}

// True only when the card's answer ends in 90 00, the same condition that LibraryRound sets. The
// length goes in as the buffer's size and comes back as the bytes received; it is tested before
// the indexing because length is unsigned and length - 2 would wrap for a shorter answer.
bool Transmit(SCARDHANDLE card, const uint8_t* apdu, DWORD size) {
  BYTE response[300];
  DWORD length = sizeof response;
  const LONG r = SCardTransmit(card, SCARD_PCI_T1, apdu, size, nullptr, response, &length);
  return r == SCARD_S_SUCCESS && length >= 2 && response[length - 2] == 0x90 && response[length - 1] == 0x00;
}

bool DaemonRounds(int rounds, std::vector<double>& ms, std::string& failure) {
  SCARDCONTEXT context = 0;
  LONG r = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
  if (r != SCARD_S_SUCCESS) {
    failure = std::string("no PC/SC context: ") + pcsc_stringify_error(r);
    return false;
  }
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  // T=1 is the only protocol offered, which is what lets Transmit pass SCARD_PCI_T1 without
  // looking at the protocol chosen.
  r = SCardConnect(context, "Corvane test 00 00", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card, &protocol);
  bool ok = r == SCARD_S_SUCCESS;
  if (!ok) failure = std::string("cannot connect to the card: ") + pcsc_stringify_error(r);
  for (int k = 0; ok && k < rounds; ++k) {
    const int64_t start = corvane::bench::NowNs();
    ok = Transmit(card, kSelect, sizeof kSelect) && Transmit(card, kReadRecord, sizeof kReadRecord);
    ms.push_back(static_cast<double>(corvane::bench::NowNs() - start) / 1e6);
    if (!ok) failure = "an exchange through pcscd failed";
  }
  // card is still 0 when the connect failed, and then only the context is released.
  if (card != 0) SCardDisconnect(card, SCARD_UNPOWER_CARD);
  SCardReleaseContext(context);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 50;
  std::string line_rate = "115200";
  // Arguments are read in pairs: an unknown pair is passed over, and a count that is not a number
  // becomes 1 (atoi gives 0, max raises it).
  for (int k = 1; k + 1 < argc; k += 2) {
    if (std::strcmp(argv[k], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[k + 1]));
    if (std::strcmp(argv[k], "--line-rate") == 0) line_rate = argv[k + 1];
  }
  corvane::test::SimOptions options;
  options.extra_arguments = {"--line-rate", line_rate};
  corvane::test::SimProcess sim(options);
  if (!sim.ok()) {
    std::fprintf(stderr, "pcsc_bench: the simulator did not start: %s\n", sim.log().c_str());
    return 1;
  }
  const std::string device = (sim.devices() / "SER1").string();

  std::vector<double> library, daemon;
  std::string failure;
  if (!LibraryRounds(device, rounds, library, failure)) {
    std::fprintf(stderr, "pcsc_bench: %s\n", failure.c_str());
    return 1;
  }
  {
    // The daemon lives only in this block; its destructor runs before the library opens the same
    // device again below.
    corvane::test::PcscdOptions pcscd_options;
    pcscd_options.device_name = device;
    pcscd_options.driver = CORVANE_PCSC_DRIVER;
    corvane::test::PcscdProcess pcscd(pcscd_options);
    // A machine that cannot run this measurement counts as skipped, with exit code 0, not as
    // failed.
    if (pcscd.unsupported()) {
      std::printf("pcsc_bench: skipped: %s\n", pcscd.failure().c_str());
      return 0;
    }
    if (!pcscd.ok()) {
      std::fprintf(stderr, "pcsc_bench: %s\n", pcscd.failure().c_str());
      return 1;
    }
    ::setenv("PCSCLITE_CSOCK_NAME", pcscd.socket().c_str(), 1);
    // PCSCLITE_CSOCK_NAME has to be set before this call, since the client library looks up the
    // daemon's socket when the context is made.
    if (!DaemonRounds(rounds, daemon, failure)) {
      std::fprintf(stderr, "pcsc_bench: %s\npcscd's log:\n%s\n", failure.c_str(), pcscd.log().c_str());
      return 1;
    }
  }
  if (!LibraryRounds(device, rounds, library, failure)) {
    std::fprintf(stderr, "pcsc_bench: %s\n", failure.c_str());
    return 1;
  }
  const corvane::bench::Spread through = corvane::bench::SpreadOf(daemon);
  const corvane::bench::Spread direct = corvane::bench::SpreadOf(library);
  std::printf("SELECT + READ RECORD at %s baud, %d rounds, ms min / median / max:\n", line_rate.c_str(), rounds);
  std::printf("  through pcscd and the driver  %7.2f %7.2f %7.2f\n", through.min, through.median, through.max);
  std::printf("  through the library           %7.2f %7.2f %7.2f\n", direct.min, direct.median, direct.max);
  // Medians of 21.00 ms through pcscd and 20.00 ms direct print 1.050, within the goal. The goal
  // is only printed: a higher ratio still exits with 0.
  std::printf("  ratio of the medians          %7.3f (goal <= 1.10)\n", through.median / direct.median);
  return 0;
}
