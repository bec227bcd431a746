#include "cli/load_progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace corvane::cli {
namespace {

constexpr uint64_t kBlockSize = 512;
constexpr int kBarWidth = 30;
// A terminal is redrawn at most this often, and at the last block.
constexpr double kRedrawSeconds = 0.05;

std::string Rate(double bytes_per_second) {
  char text[32];
  if (bytes_per_second >= 1024.0) {
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytes_per_second / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.0f B/s", bytes_per_second);
  }
  return text;
}

}  // namespace

LoadProgress::LoadProgress(std::ostream& out, bool terminal, std::function<double()> clock)
    : out_(out), terminal_(terminal), clock_(std::move(clock)) {}

void LoadProgress::OnMessage(uintptr_t w_param, intptr_t l_param) {
  if (w_param == 0 && blocks_sent_ == 0) {
    // (0, CRC): the transfer starts now.
    started_ = clock_();
    started_set_ = true;
    return;
  }
  if (!started_set_) {
    started_ = clock_();
    started_set_ = true;
  }
  // (blocks & 0xFF, left including this block * 256 + total & 0xFF): the
  // first block tells the part's length, so the totals need no 8-bit guess.
  const auto left_before = static_cast<uint64_t>(l_param) >> 8;
  if (blocks_sent_ == 0) {
    part_length_ = left_before;
    total_blocks_ = static_cast<uint32_t>((part_length_ + kBlockSize - 1) / kBlockSize);
  }
  ++blocks_sent_;
  bytes_left_ = left_before - std::min(left_before, kBlockSize);
  Draw(blocks_sent_ >= total_blocks_);
}

void LoadProgress::Draw(bool last) {
  const double now = clock_();
  const double elapsed = now - started_;
  const uint64_t sent = part_length_ - bytes_left_;
  if (terminal_) {
    if (!last && last_draw_ >= 0 && now - last_draw_ < kRedrawSeconds) return;
    last_draw_ = now;
    const int filled =
        total_blocks_ == 0 ? kBarWidth : static_cast<int>(uint64_t{blocks_sent_} * kBarWidth / total_blocks_);
    std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarWidth - filled), '-') + "] " + std::to_string(blocks_sent_) +
                       "/" + std::to_string(total_blocks_) + " blocks, " + std::to_string(bytes_left_) + " bytes left";
    if (elapsed > 0 && sent > 0) {
      const double rate = static_cast<double>(sent) / elapsed;
      char left[32];
      std::snprintf(left, sizeof left, "%.1f s left", static_cast<double>(bytes_left_) / rate);
      line += ", " + Rate(rate) + ", " + left;
    }
    // Erased to the end of the line: a shorter line leaves nothing of the
    // one before it.
    out_ << line << "\033[K" << std::flush;
    drawn_ = true;
    return;
  }
  const int tenths = total_blocks_ == 0 ? 10 : static_cast<int>(uint64_t{blocks_sent_} * 10 / total_blocks_);
  if (tenths == tenths_shown_) return;
  tenths_shown_ = tenths;
  out_ << "sent " << blocks_sent_ << " of " << total_blocks_ << " blocks, " << bytes_left_ << " bytes left\n"
       << std::flush;
}

void LoadProgress::Finish() {
  if (terminal_ && drawn_) out_ << "\n" << std::flush;
  drawn_ = false;
}

}  // namespace corvane::cli
