#include "sim/line/frame_capture.h"

namespace corvane::sim {
namespace {

class PcapngCapture final : public FrameCapture {
 public:
  PcapngCapture(std::FILE* stream, const char* program) : writer_(stream, true, program) {}
  void Packet(const std::string& device, const protocol::capture::PacketInfo& info, const uint8_t* bytes,
              size_t size) override {
    writer_.Packet(device.c_str(), protocol::capture::MonotonicNanoseconds(), info, bytes, size);
  }

 private:
  protocol::capture::PcapngWriter writer_;
};

}  // namespace

std::unique_ptr<FrameCapture> MakePcapngCapture(std::FILE* stream, const char* program) {
  return std::make_unique<PcapngCapture>(stream, program);
}

}  // namespace corvane::sim
