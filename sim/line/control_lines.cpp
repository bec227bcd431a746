#include "sim/line/control_lines.h"

namespace corvane::sim {

void ControlLines::Feed(std::string_view bytes, const Each& each) {
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      if (cutting_) return;
      if (partial_.size() + bytes.size() > kMaxLine) {
        partial_.clear();
        cutting_ = true;
        return;
      }
      partial_.append(bytes);
      return;
    }
    const std::string_view head = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    if (cutting_ || partial_.size() + head.size() > kMaxLine) {
      cutting_ = false;
      partial_.clear();
      if (!each(Kind::kCut, partial_)) return;
      continue;
    }
    std::string line = std::move(partial_);
    partial_.clear();
    line.append(head);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!each(Kind::kLine, line)) return;
  }
}

}  // namespace corvane::sim
