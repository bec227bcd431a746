/*
 * Implements the reader library's C exports on top of one scripted object. Nearly all of them pack
 * their arguments into a ReaderCall and pass it to Exchange, which gets an answer from the
 * installed FakeReader and copies status, reply and result back to the caller. The constructor
 * installs the object and the destructor removes it, so it must exist before the scan calls an
 * export and outlive the scan's threads. The call log and the scripted answers share one mutex,
 * because a scan thread may add calls while the test reads them.
 */
#include "tests/scan/fake_reader/fake_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "wce_corvane.h"

namespace corvane::test {
namespace {
// Only one FakeReader may live at a time: a second would take over this pointer, and the end of
// either would clear it.
FakeReader* g_current = nullptr;

// Copies exactly the length data bytes, as the real library reads them (it
// reads no byte after the data except in a firmware block, which the scan
// never sends): a caller whose buffer is shorter than its length shows up
// under AddressSanitizer.
std::vector<uint8_t> Sent(uint32_t length, const uint8_t* data) {
  // A call without data is logged with an empty vector, whichever of the two says so.
  if (length == 0 || data == nullptr) return {};
  return std::vector<uint8_t>(data, data + length);
}

FakeReader& Current() {
  if (g_current == nullptr) throw std::logic_error("no FakeReader installed");
  return *g_current;
}

// The reply buffer must hold at least call.limit bytes. Status must not be null, so exports
// without a status argument pass a local one.
int32_t Exchange(ReaderCall call, uint8_t* reply, uint16_t* status) {
  if (g_current == nullptr) throw std::logic_error("no FakeReader installed");
  ReaderAnswer answer = g_current->Answer(call);
  *status = answer.status;
  // A scripted reply above the limit is refused whole and nothing is copied: with a limit of 2,
  // three bytes give CV_E_LENGTH. The status has already been written by then. Calls logged with
  // limit 0 accept only answers without a reply.
  if (answer.reply.size() > call.limit) return CV_E_LENGTH;
  if (reply != nullptr && !answer.reply.empty()) std::memcpy(reply, answer.reply.data(), answer.reply.size());
  return answer.result;
}
}  // namespace

FakeReader::FakeReader() { g_current = this; }
FakeReader::~FakeReader() { g_current = nullptr; }

void FakeReader::Queue(const std::string& name, ReaderAnswer answer) {
  std::lock_guard lock(mutex_);
  queued_[name].push_back(std::move(answer));
}

void FakeReader::Fallback(const std::string& name, ReaderAnswer answer) {
  std::lock_guard lock(mutex_);
  fallback_[name] = std::move(answer);
}

// Returns a copy made under the lock, so a test can look through it while a scan thread goes on
// adding calls.
std::vector<ReaderCall> FakeReader::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<ReaderCall> FakeReader::Calls(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::vector<ReaderCall> out;
  for (const auto& c : calls_) {
    if (c.name == name) out.push_back(c);
  }
  return out;
}

// Takes no lock itself, since Calls does and a std::mutex can't be locked twice by one thread.
size_t FakeReader::Count(const std::string& name) const { return Calls(name).size(); }

ReaderAnswer FakeReader::Answer(const ReaderCall& call) {
  // Runs before the lock is taken, so the handler may call Queue, Fallback or Calls without a
  // deadlock. An answer it queues can serve this very call, but the call is not in the log yet.
  if (onCall) onCall(call);
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
  auto& queue = queued_[call.name];
  if (!queue.empty()) {
    // Moved out first, because pop_front destroys the element.
    ReaderAnswer answer = std::move(queue.front());
    queue.pop_front();
    return answer;
  }
  auto it = fallback_.find(call.name);
  // The fallback is copied and not moved, so it can answer any number of calls.
  return it != fallback_.end() ? it->second : ReaderAnswer{};
}

// Takes ints so that tests can write plain numbers without casts; only the low eight bits are
// kept.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

}  // namespace corvane::test

using corvane::test::ReaderCall;

extern "C" {

// The port is logged as the parameter and the second argument is not logged.
int32_t CV_Init_Library(int32_t port, int32_t) {
  ReaderCall call{"Init", 0, static_cast<uint16_t>(port), {}, 0, 0};
  uint16_t status = 0;
  return corvane::test::Exchange(call, nullptr, &status);
}

// A rate of 115200, 0001C200 in hex, is logged as the bytes 00 01 C2 00.
int32_t CV_Change_HostBaud(uint32_t baud) {
  // The rate as four bytes, high byte first.
  const uint8_t rate[4] = {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                           static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
  uint16_t status = 0;
  return corvane::test::Exchange(ReaderCall{"ChangeHostBaud", 0, 0, corvane::test::Sent(4, rate), 0, 0}, nullptr,
                                 &status);
}

int32_t CV_Exit_Library(void) {
  uint16_t status = 0;
  return corvane::test::Exchange(ReaderCall{"Exit", 0, 0, {}, 0, 0}, nullptr, &status);
}

// Not scripted and not logged: the sign of the code alone picks the text.
const char* CV_Get_ErrorText(int32_t code) { return code >= 0 ? "success" : "fake error"; }

int32_t CV_Set_PortDevice(int32_t port, const char* device) {
  // A null device is logged like an empty one, with no data bytes. The terminator is never part of
  // the data.
  const uint8_t* text = reinterpret_cast<const uint8_t*>(device != nullptr ? device : "");
  uint16_t status = 0;
  return corvane::test::Exchange(
      ReaderCall{"SetPortDevice", 0, static_cast<uint16_t>(port),
                 corvane::test::Sent(static_cast<uint32_t>(std::strlen(device != nullptr ? device : "")), text), 0, 0},
      nullptr, &status);
}

int32_t CV_Get_PortDiagnostic(char* text, uint32_t size) {
  const std::string line = corvane::test::Current().port_diagnostic;
  if (text != nullptr && size > 0) {
    // Leaves room for the terminator: with a size of 8, a line of 20 characters is cut to 7. The
    // check for size > 0 above keeps size - 1 from wrapping around.
    const size_t kept = std::min<size_t>(line.size(), size - 1);
    std::memcpy(text, line.data(), kept);
    text[kept] = '\0';
  }
  // The full length, even when the text was cut, so a caller can tell that its buffer was too
  // small.
  return static_cast<int32_t>(line.size());
}

int32_t CV_SCARD_Discover(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data, uint16_t time,
                          uint16_t limit, uint8_t* reply, uint16_t* status) {
  return corvane::test::Exchange(
      ReaderCall{"Discover", control, parameter, corvane::test::Sent(length, data), time, limit}, reply, status);
}

int32_t CV_Set_RFDriver(uint16_t parameter, uint16_t* status) {
  // The export has no time or limit argument, so fixed values go into the log.
  return corvane::test::Exchange(ReaderCall{"RFDriver", 0, parameter, {}, 4, 0}, nullptr, status);
}

int32_t CV_CALYPSO_Select(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data, uint16_t limit,
                          uint8_t* reply, uint16_t* status) {
  return corvane::test::Exchange(
      ReaderCall{"Select", control, parameter, corvane::test::Sent(length, data), 660, limit}, reply, status);
}

int32_t CV_CALYPSO_ReadRecords(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                               uint16_t limit, uint8_t* reply, uint16_t* status) {
  return corvane::test::Exchange(
      ReaderCall{"ReadRecords", control, parameter, corvane::test::Sent(length, data), 660, limit}, reply, status);
}

int32_t CV_ISO14443A_Request(uint16_t parameter, uint8_t* reply, uint16_t* status) {
  return corvane::test::Exchange(ReaderCall{"RequestA", 0, parameter, {}, 2, 2}, reply, status);
}

int32_t CV_ISO15693_Inventory(uint16_t parameter, const uint8_t* mask, uint8_t* reply, uint16_t* status) {
  // The first mask byte is a count of bits. Rounded up to whole bytes, plus one for the count byte
  // itself, it gives the length sent: 0 bits make 1 byte, 8 make 2 and 12 make 3.
  const uint32_t length = ((mask[0] + 7u) >> 3) + 1u;
  return corvane::test::Exchange(ReaderCall{"Inventory", 0, parameter, corvane::test::Sent(length, mask), 10, 160},
                                 reply, status);
}

int32_t CV_ISO15693_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data, uint16_t time,
                               uint16_t limit, uint8_t* reply, uint16_t* status) {
  return corvane::test::Exchange(
      ReaderCall{"Transceive", control, parameter, corvane::test::Sent(length, data), time, limit}, reply, status);
}

}  // extern "C"
