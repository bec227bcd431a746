#include "sim/line/frame_capture.h"

namespace corvane::sim {
namespace {

class PcapngCapture final : public FrameCapture {
 public:
  PcapngCapture(std::FILE* stream, const char* program, std::function<void(int)> failed)
      : writer_(stream, true, program), failed_(std::move(failed)) {
    Check();
  }
  void Packet(const std::string& device, const protocol::capture::PacketInfo& info, const uint8_t* bytes,
              size_t size) override {
    if (told_) return;
    writer_.Packet(device.c_str(), protocol::capture::MonotonicNanoseconds(), info, bytes, size);
    Check();
  }

 private:
  void Check() {
    if (told_ || writer_.error() == 0) return;
    told_ = true;
    if (failed_) failed_(writer_.error());
  }

  protocol::capture::PcapngWriter writer_;
  std::function<void(int)> failed_;
  bool told_ = false;
};

}  // namespace

std::unique_ptr<FrameCapture> MakePcapngCapture(std::FILE* stream, const char* program,
                                                std::function<void(int error)> failed) {
  return std::make_unique<PcapngCapture>(stream, program, std::move(failed));
}

}  // namespace corvane::sim
