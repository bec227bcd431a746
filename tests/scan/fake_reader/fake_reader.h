// A scripted stand-in for the reader library's exports that the scan calls.
// Tests say what each export answers; every call is written down with the
// bytes it sent. Linked instead of WCE_Corvane.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::test {

struct ReaderCall {
  std::string name;  // "Discover", "RFDriver", "Select", "ReadRecords", "Inventory", "Transceive", "Init", "Exit",
                     // "ChangeHostBaud", "SetPortDevice"
  uint8_t control = 0;
  uint16_t parameter = 0;
  std::vector<uint8_t> data;
  uint16_t time = 0;
  uint16_t limit = 0;
};

struct ReaderAnswer {
  int32_t result = 0;
  uint16_t status = 0;
  std::vector<uint8_t> reply;
};

class FakeReader {
 public:
  FakeReader();  // becomes the one the exports use
  ~FakeReader();
  FakeReader(const FakeReader&) = delete;
  FakeReader& operator=(const FakeReader&) = delete;

  // Answers by export name, taken in order; when a queue is empty the
  // export's fallback answers (default: result 0, status 0, no data).
  void Queue(const std::string& name, ReaderAnswer answer);
  void Fallback(const std::string& name, ReaderAnswer answer);
  // Runs on the calling thread before the answer is chosen (a clock, a
  // card leaving the field...).
  std::function<void(const ReaderCall&)> onCall;
  // What CV_Get_PortDiagnostic gives ("" none). CV_Set_PortDevice is the
  // call "SetPortDevice", the port number as parameter and the device as data.
  std::string port_diagnostic;

  std::vector<ReaderCall> Calls() const;
  std::vector<ReaderCall> Calls(const std::string& name) const;
  size_t Count(const std::string& name) const;

  ReaderAnswer Answer(const ReaderCall& call);

 private:
  mutable std::mutex mutex_;
  std::vector<ReaderCall> calls_;
  std::map<std::string, std::deque<ReaderAnswer>> queued_;
  std::map<std::string, ReaderAnswer> fallback_;
};

// Handy reply builders.
std::vector<uint8_t> Bytes(std::initializer_list<int> values);

}  // namespace corvane::test
