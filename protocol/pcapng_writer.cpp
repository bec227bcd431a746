#include "protocol/pcapng_writer.h"

#include <strings.h>
#include <time.h>

#include <cerrno>
#include <cstring>

namespace corvane::protocol::capture {
namespace {

constexpr uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr uint32_t kInterfaceBlock = 0x00000001;
constexpr uint32_t kEnhancedPacketBlock = 0x00000006;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;

constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kSectionApplication = 4;   // shb_userappl
constexpr uint16_t kInterfaceName = 2;        // if_name
constexpr uint16_t kInterfaceResolution = 9;  // if_tsresol
constexpr uint16_t kPacketFlags = 2;          // epb_flags
// epb_flags direction bits: inbound 1, outbound 2, as seen from the writer's
// own side of the line.
constexpr uint32_t kInbound = 1;
constexpr uint32_t kOutbound = 2;

// Numbers go into the file little-endian whatever the machine; the byte
// order magic of the section tells readers so.
class Block {
 public:
  explicit Block(uint8_t* buffer) : buffer_(buffer) {}
  void U16(uint16_t v) {
    buffer_[size_++] = static_cast<uint8_t>(v);
    buffer_[size_++] = static_cast<uint8_t>(v >> 8);
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Bytes(const void* bytes, size_t count) {
    if (count != 0) std::memcpy(buffer_ + size_, bytes, count);
    size_ += count;
  }
  void Pad() {
    while (size_ % 4 != 0) buffer_[size_++] = 0;
  }
  void Option(uint16_t code, const void* value, size_t count) {
    U16(code);
    U16(static_cast<uint16_t>(count));
    Bytes(value, count);
    Pad();
  }
  void TextOption(uint16_t code, const char* text, size_t limit) { Option(code, text, strnlen(text, limit)); }
  // Fills in the total length at both ends (it starts at offset 4 and
  // closes the block) and returns it.
  size_t Close() {
    const uint32_t total = static_cast<uint32_t>(size_ + 4);
    U32(total);
    const size_t end = size_;
    size_ = 4;
    U32(total);
    size_ = end;
    return size_;
  }
  size_t size() const { return size_; }

 private:
  uint8_t* buffer_;
  size_t size_ = 0;
};

uint64_t Nanoseconds(clockid_t id) {
  timespec now{};
  clock_gettime(id, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

bool IsPcapngName(const char* name) {
  static const char kExtension[] = ".pcapng";
  const size_t length = std::strlen(name);
  const size_t extension = sizeof kExtension - 1;
  return length > extension && strncasecmp(name + length - extension, kExtension, extension) == 0;
}

uint64_t MonotonicNanoseconds() { return Nanoseconds(CLOCK_MONOTONIC); }

CaptureClock CaptureClockNow() {
  const uint64_t before = MonotonicNanoseconds();
  const uint64_t wall = Nanoseconds(CLOCK_REALTIME);
  const uint64_t after = MonotonicNanoseconds();
  return CaptureClock{wall, before + (after - before) / 2};
}

uint64_t WallTimeOf(const CaptureClock& clock, uint64_t monotonic_ns) {
  // Unsigned arithmetic wraps, so a moment before the reading comes out
  // earlier by the difference as well.
  return clock.wall_ns + (monotonic_ns - clock.monotonic_ns);
}

PcapngWriter::PcapngWriter(std::FILE* stream, bool close, const char* program)
    : PcapngWriter(stream, close, program, CaptureClockNow()) {}

PcapngWriter::PcapngWriter(std::FILE* stream, bool close, const char* program, const CaptureClock& clock)
    : stream_(stream), close_(close), clock_(clock) {
  // Unbuffered: each block leaves in one write, and the stream never
  // allocates a buffer of its own at the first packet.
  std::setvbuf(stream_, nullptr, _IONBF, 0);
  Block b(block_);
  b.U32(kSectionHeaderBlock);
  b.U32(0);  // total length, filled in by Close
  b.U32(kByteOrderMagic);
  b.U16(1);  // version 1.0
  b.U16(0);
  b.U32(0xFFFFFFFF);  // section length not given
  b.U32(0xFFFFFFFF);
  b.TextOption(kSectionApplication, program != nullptr ? program : "", 200);
  b.U32(kOptionEnd);
  Emit(b.Close());
}

PcapngWriter::~PcapngWriter() {
  if (close_) std::fclose(stream_);
}

void PcapngWriter::WriteInterface(const char* name) {
  Block b(block_);
  b.U32(kInterfaceBlock);
  b.U32(0);
  b.U16(static_cast<uint16_t>(kLinkTypeUser0));
  b.U16(0);
  b.U32(0);  // no snapshot length limit
  b.TextOption(kInterfaceName, name, kMaxInterfaceName);
  const uint8_t nanoseconds = 9;
  b.Option(kInterfaceResolution, &nanoseconds, 1);
  b.U32(kOptionEnd);
  Emit(b.Close());
}

uint32_t PcapngWriter::Interface(const char* port) {
  if (port == nullptr || *port == '\0') port = "-";
  for (size_t k = 0; k < interfaces_; ++k) {
    if (std::strncmp(names_[k], port, kMaxInterfaceName) == 0) return static_cast<uint32_t>(k);
  }
  if (interfaces_ == kMaxInterfaces) return static_cast<uint32_t>(kMaxInterfaces - 1);
  const char* name = interfaces_ == kMaxInterfaces - 1 ? kOtherPorts : port;
  std::strncpy(names_[interfaces_], name, kMaxInterfaceName);
  WriteInterface(names_[interfaces_]);
  return static_cast<uint32_t>(interfaces_++);
}

void PcapngWriter::Packet(const char* port, uint64_t monotonic_ns, const PacketInfo& info, const uint8_t* bytes,
                          size_t size) {
  if (error_ != 0) return;  // the capture has ended
  const uint64_t time_ns = WallTimeOf(clock_, monotonic_ns);
  // A longer frame keeps its first kMaxBytes; the block still gives its
  // whole length, so that readers tell the cut from a frame cut on the line.
  const uint32_t original = static_cast<uint32_t>(kPseudoHeaderSize + size);
  if (size > kMaxBytes) size = kMaxBytes;
  const uint32_t interface = Interface(port);

  uint8_t pseudo[kPseudoHeaderSize] = {};
  pseudo[kVersionOffset] = kPseudoHeaderVersion;
  pseudo[kDirectionOffset] = info.direction;
  pseudo[kPassOffset] = info.pass;
  pseudo[kFlagsOffset] = info.flags;
  pseudo[kCommandOffset] = info.command;
  const uint32_t result = static_cast<uint32_t>(info.result);
  for (size_t k = 0; k < 4; ++k) pseudo[kResultOffset + k] = static_cast<uint8_t>(result >> (24 - 8 * k));
  const char* name = port != nullptr && *port != '\0' ? port : "-";
  size_t name_length = std::strlen(name);
  if (name_length > kPortNameSize) {
    name += name_length - kPortNameSize;
    name_length = kPortNameSize;
  }
  // A fixed field, zero-filled above: a name of its full size has no terminator.
  std::memcpy(pseudo + kPortOffset, name, name_length);  // NOLINT(bugprone-not-null-terminated-result)

  const uint32_t captured = static_cast<uint32_t>(kPseudoHeaderSize + size);
  Block b(block_);
  b.U32(kEnhancedPacketBlock);
  b.U32(0);
  b.U32(interface);
  b.U32(static_cast<uint32_t>(time_ns >> 32));
  b.U32(static_cast<uint32_t>(time_ns));
  b.U32(captured);
  b.U32(original);
  b.Bytes(pseudo, sizeof pseudo);
  b.Bytes(bytes, size);
  b.Pad();
  // The direction as pcapng says it, from the writer's side: the host sends
  // requests, the reader receives them.
  const bool from_writer = (info.direction == kToReader) == ((info.flags & kFlagReaderSide) == 0);
  const uint32_t direction = from_writer ? kOutbound : kInbound;
  uint8_t flags[4];
  for (int k = 0; k < 4; ++k) flags[k] = static_cast<uint8_t>(direction >> (8 * k));
  b.Option(kPacketFlags, flags, sizeof flags);
  b.U32(kOptionEnd);
  Emit(b.Close());
}

void PcapngWriter::Emit(size_t size) {
  if (error_ != 0) return;
  errno = 0;
  if (std::fwrite(block_, 1, size, stream_) != size) error_ = errno != 0 ? errno : EIO;
}

}  // namespace corvane::protocol::capture
