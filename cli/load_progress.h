// corvane fw load's progress from the loader's progress messages: a bar on
// a terminal (blocks sent of total, bytes left, rate, time left), redrawn
// over itself and erased to the line's end, plain lines at every tenth
// otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

namespace corvane::cli {

class LoadProgress {
 public:
  // clock: seconds since any fixed moment.
  LoadProgress(std::ostream& out, bool terminal, std::function<double()> clock);

  // A progress message that arrived while the load ran (wParam, lParam).
  void OnMessage(uintptr_t w_param, intptr_t l_param);
  // The load has returned: ends the bar's line.
  void Finish();

  uint32_t blocks_sent() const { return blocks_sent_; }
  uint32_t total_blocks() const { return total_blocks_; }
  uint64_t bytes_left() const { return bytes_left_; }

 private:
  void Draw(bool last);

  std::ostream& out_;
  bool terminal_;
  std::function<double()> clock_;
  double started_ = 0;
  double last_draw_ = -1;
  bool started_set_ = false;
  uint32_t blocks_sent_ = 0;
  uint32_t total_blocks_ = 0;
  uint64_t part_length_ = 0;
  uint64_t bytes_left_ = 0;
  int tenths_shown_ = -1;
  bool drawn_ = false;
};

}  // namespace corvane::cli
