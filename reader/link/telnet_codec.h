// The client side of Telnet with the COM port option, as a reader line
// needs it: option negotiation (BINARY both ways, SUPPRESS-GO-AHEAD, the COM
// port option), the line settings and the purge as COM port commands, IAC
// (0xFF) doubled in data both ways, the server's answers recorded and its
// notifications passed over. Pure: bytes in, bytes out, no I/O, no
// allocation; the network port (network_port.cpp) moves them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::link::telnet {

// clang-format off
constexpr uint8_t kIac  = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo   = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb   = 250;
constexpr uint8_t kSe   = 240;

// Options.
constexpr uint8_t kBinary          = 0;
constexpr uint8_t kEcho            = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPortOption   = 44;

// COM port commands from the client; the server answers each with the same
// code plus kServerAnswer and the value it now has.
constexpr uint8_t kSetBaudRate      = 1;
constexpr uint8_t kSetDataSize      = 2;
constexpr uint8_t kSetParity        = 3;
constexpr uint8_t kSetStopSize      = 4;
constexpr uint8_t kNotifyLineState  = 6;
constexpr uint8_t kNotifyModemState = 7;
constexpr uint8_t kPurgeData        = 12;
constexpr uint8_t kServerAnswer     = 100;

constexpr uint8_t kParityNone = 1;
constexpr uint8_t kStopOne    = 1;
constexpr uint8_t kPurgeBoth  = 3;  // the receive and the transmit buffer
// clang-format on

// Writes count data bytes to out with every IAC doubled; out holds 2 * count
// bytes. Returns the number written.
size_t Escape(const uint8_t* data, size_t count, uint8_t* out);

// The longest COM port command: IAC SB option command, four value bytes
// each doubled, IAC SE.
constexpr size_t kMaxCommand = 4 + 2 * 4 + 2;

// IAC SB COM-PORT-OPTION command value IAC SE, the value's value_size bytes
// (1 or 4) high byte first with IAC doubled. Returns the number written.
size_t ComPortCommand(uint8_t command, uint32_t value, size_t value_size, uint8_t* out);

class ComPortClient {
 public:
  // Room the opening takes.
  static constexpr size_t kOpeningCapacity = 5 * 3 + 5 * kMaxCommand;
  // Room Feed's replies may take beyond the count fed.
  static constexpr size_t kReplySlack = 3;
  // Subnegotiation bytes kept; a longer one (a server's signature) is read
  // to its end and passed over.
  static constexpr size_t kMaxSubnegotiation = 16;

  // The bytes that open the session: the options asked for, 8N1 at baud,
  // then a purge of both of the server's buffers, whose answer times the
  // round trip. out holds kOpeningCapacity bytes.
  size_t Opening(uint32_t baud, uint8_t* out);

  struct Fed {
    size_t data = 0;   // data bytes written to data
    size_t reply = 0;  // bytes written to reply, to send to the server
  };
  // Takes count bytes from the server, in pieces as they arrived (a command
  // may be split anywhere). Data bytes go to data (room for count bytes);
  // the replies that the server's option requests call for go to reply
  // (room for count + kReplySlack bytes).
  Fed Feed(const uint8_t* in, size_t count, uint8_t* data, uint8_t* reply);

  // Whether any Telnet command came from the server.
  bool heard() const { return heard_; }
  // What the server refused of what the line needs ("the COM port option",
  // "binary transmission"), or null.
  const char* refusal() const { return refusal_; }
  bool com_port_agreed() const { return us_[kComPort].on; }
  // Answers to SET-BAUDRATE so far, and the rate of the last one (0 when it
  // had no rate of four bytes).
  uint32_t baud_answers() const { return baud_answers_; }
  uint32_t last_baud() const { return last_baud_; }
  // The last answers to SET-DATASIZE, SET-PARITY and SET-STOPSIZE; -1 none.
  int data_size() const { return data_size_; }
  int parity() const { return parity_; }
  int stop_size() const { return stop_size_; }
  uint32_t purge_answers() const { return purge_answers_; }
  uint32_t notifications() const { return notifications_; }

 private:
  enum class State { kData, kCommand, kOption, kSub, kSubIac };
  // The options this side negotiates, by index.
  enum Wanted { kBinaryIndex, kGoAhead, kComPort, kWantedCount };
  struct Side {
    bool on = false;
    bool asked = false;
  };

  static int IndexOf(uint8_t option);
  void Command(uint8_t byte);
  void Negotiate(uint8_t verb, uint8_t option, uint8_t* reply, size_t* at);
  void Subnegotiation();
  void Refuse(const char* what);

  State state_ = State::kData;
  uint8_t verb_ = 0;
  uint8_t sub_[kMaxSubnegotiation] = {};
  size_t sub_size_ = 0;
  bool sub_overflow_ = false;
  Side us_[kWantedCount];   // what we do (WILL)
  Side him_[kWantedCount];  // what the server does (DO)
  bool heard_ = false;
  const char* refusal_ = nullptr;
  uint32_t baud_answers_ = 0;
  uint32_t last_baud_ = 0;
  int data_size_ = -1;
  int parity_ = -1;
  int stop_size_ = -1;
  uint32_t purge_answers_ = 0;
  uint32_t notifications_ = 0;
};

}  // namespace corvane::link::telnet
