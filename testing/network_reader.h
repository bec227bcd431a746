// A scripted reader behind a server of the tests' own on the loopback
// interface: Telnet with the COM port option (RFC 2217, as ser2net's
// telnet(rfc2217) accepter speaks it) or raw TCP. It answers requests as
// PtyReader does, and does what ser2net never does on request: refuses a
// rate, answers with another one, puts notifications in the middle of an
// answer's bytes, hangs up in the middle of one, or never answers at all.
// Its Telnet side is written here, apart from the library's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/far_end.h"

namespace corvane::test {

struct NetworkAction {
  Bytes bytes;  // the answer (already scrambled), as the reader sends it
  // Hangs up after this many of the answer's bytes.
  size_t hang_up_at = std::numeric_limits<size_t>::max();
  // Sends a line state and a modem state notification between the answer's
  // bytes, each in a segment of its own.
  bool notify_inside = false;
};

using NetworkScript = std::function<NetworkAction(const Request& request, FarEnd& reader, int index)>;

struct NetworkServerOptions {
  bool telnet = true;              // RFC 2217; false: raw TCP
  bool ipv6 = false;               // listen on ::1 instead of 127.0.0.1
  bool silent = false;             // accept and read, never send a byte
  bool refuse_com_port = false;    // answer WILL COM-PORT-OPTION with DONT
  uint32_t refused_baud = 0;       // a SET-BAUDRATE of this rate keeps the old one
  uint32_t unanswered_baud = 0;    // a SET-BAUDRATE of this rate gets no answer
  uint32_t answered_baud = 0;      // answer every SET-BAUDRATE with this rate
  uint8_t answered_data_size = 0;  // answer SET-DATASIZE with this size
};

class NetworkReader {
 public:
  explicit NetworkReader(NetworkServerOptions options = {});
  ~NetworkReader();
  NetworkReader(const NetworkReader&) = delete;
  NetworkReader& operator=(const NetworkReader&) = delete;

  bool ok() const { return listener_ >= 0; }
  uint16_t port() const { return port_; }
  // "rfc2217://127.0.0.1:PORT", "tcp://[::1]:PORT".
  std::string url() const;

  void SetScript(NetworkScript script);
  int requests() const { return requests_; }
  int connections() const { return connections_; }
  int purges() const { return purges_; }
  // The rates that SET-BAUDRATE asked for, in order.
  std::vector<uint32_t> bauds() const;
  FarEnd& reader() { return reader_; }

 private:
  void Serve();
  void Talk(int fd);
  // Takes the bytes of one segment from the client; false to hang up.
  bool Take(int fd, const uint8_t* bytes, size_t count);
  void Negotiate(int fd, uint8_t verb, uint8_t option);
  void SubNegotiation(int fd);
  bool Answer(int fd, const NetworkAction& action);
  void Send(int fd, const Bytes& bytes);

  NetworkServerOptions options_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  FarEnd reader_;
  mutable std::mutex mutex_;
  NetworkScript script_;
  std::vector<uint32_t> bauds_;
  std::atomic<int> requests_{0};
  std::atomic<int> connections_{0};
  std::atomic<int> purges_{0};
  std::thread thread_;

  // The connection's Telnet state.
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  State state_ = State::kData;
  uint8_t verb_ = 0;
  Bytes sub_;
  Bytes pending_;          // data bytes not yet a whole request
  bool agreed_[256] = {};  // options answered once
  uint32_t baud_ = 115200;
};

}  // namespace corvane::test
