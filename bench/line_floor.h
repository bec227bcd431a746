// What a run over a paced line is held against, counted from the run itself:
// the bytes that crossed the line, through the library's frame trace, and
// the pauses the code made, through the platform's Sleep, which every fixed
// wait of the library and the demo's scan goes through. The floor of a run
// is its bytes at the line's byte time plus the pauses that are there by
// design; whatever the run takes beyond it is cost.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "reader/link/frame_trace.h"
#include "wince/wince_backend.h"

namespace corvane::bench {

// 8N1: ten bit times a byte.
inline double ByteUs(uint32_t baud) { return 10.0e6 / baud; }

// Counts what the exchange put on the line and what came back, as the trace
// is told it: every request whole, every answer part as it arrived.
class LineCount final : public corvane::link::FrameTrace {
 public:
  LineCount() { previous_ = corvane::link::SetTrace(this); }
  ~LineCount() override { corvane::link::SetTrace(previous_); }
  LineCount(const LineCount&) = delete;
  LineCount& operator=(const LineCount&) = delete;

  void Request(const char*, const uint8_t* frame, size_t size) override {
    request_bytes_ += size;
    ++requests_;
    if (timeline_) events_.push_back(Event{NowNs(), frame[2], size, 0, 0});
  }
  void Answer(const char*, const corvane::link::TracedAnswer& answer) override {
    const size_t size = answer.header.size + answer.data.size + answer.trailer.size;
    answer_bytes_ += size;
    if (answer.outcome != corvane::link::AnswerOutcome::kSound) ++unsound_;
    if (timeline_ && !events_.empty()) {
      events_.back().answer_ns = NowNs();
      events_.back().answer_size = size;
    }
  }

  // Each exchange with the times its request went out and its answer was
  // in, kept while timeline is on (it allocates).
  struct Event {
    int64_t request_ns;
    uint8_t code;
    size_t request_size;
    int64_t answer_ns;
    size_t answer_size;
  };
  void KeepTimeline(bool on) { timeline_ = on; }
  const std::vector<Event>& timeline() const { return events_; }

  void Clear() {
    request_bytes_ = answer_bytes_ = requests_ = unsound_ = 0;
    events_.clear();
  }
  uint64_t request_bytes() const { return request_bytes_; }
  uint64_t answer_bytes() const { return answer_bytes_; }
  uint64_t bytes() const { return request_bytes_ + answer_bytes_; }
  uint64_t requests() const { return requests_; }
  // Answers that were not sound (failed, silent, not sent): a run with any
  // is no fair measurement.
  uint64_t unsound() const { return unsound_; }

 private:
  corvane::link::FrameTrace* previous_ = nullptr;
  std::atomic<uint64_t> request_bytes_{0}, answer_bytes_{0}, requests_{0}, unsound_{0};
  bool timeline_ = false;
  std::vector<Event> events_;
};

// One pause the code asked for.
struct Pause {
  uint32_t ms = 0;
  bool main_thread = false;      // the thread that installed the log
  uint64_t requests_before = 0;  // frames on the line before it (LineCount)
  int64_t start_ns = 0, end_ns = 0;
};

// Forwards every platform call to the backend it replaces and writes down
// each Sleep, so a benchmark can name the fixed waits a run made. Installed
// before the library is used, like every backend.
class PauseLog final : public corvane::wince::Backend {
 public:
  explicit PauseLog(const LineCount& line) : line_(line), main_(std::this_thread::get_id()) {
    next_ = corvane::wince::SetBackend(this);
  }
  ~PauseLog() override { corvane::wince::SetBackend(next_); }
  PauseLog(const PauseLog&) = delete;
  PauseLog& operator=(const PauseLog&) = delete;

  std::vector<Pause> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Pause> taken;
    taken.swap(pauses_);
    return taken;
  }

  void Sleep(DWORD milliseconds) override {
    Pause pause{milliseconds, std::this_thread::get_id() == main_, line_.requests(), NowNs(), 0};
    next_->Sleep(milliseconds);
    pause.end_ns = NowNs();
    std::lock_guard<std::mutex> lock(mutex_);
    pauses_.push_back(pause);
  }

  HANDLE CreateFile(const wchar_t* name, DWORD access, DWORD share, DWORD disposition) override {
    return next_->CreateFile(name, access, share, disposition);
  }
  BOOL Close(HANDLE handle) override { return next_->Close(handle); }
  BOOL Read(HANDLE handle, void* buffer, DWORD count, DWORD* read) override {
    return next_->Read(handle, buffer, count, read);
  }
  BOOL Write(HANDLE handle, const void* buffer, DWORD count, DWORD* written) override {
    return next_->Write(handle, buffer, count, written);
  }
  BOOL SetupComm(HANDLE handle, DWORD in_queue, DWORD out_queue) override {
    return next_->SetupComm(handle, in_queue, out_queue);
  }
  BOOL GetCommState(HANDLE handle, DCB* dcb) override { return next_->GetCommState(handle, dcb); }
  BOOL SetCommState(HANDLE handle, const DCB* dcb) override { return next_->SetCommState(handle, dcb); }
  BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) override {
    return next_->GetCommTimeouts(handle, timeouts);
  }
  BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts) override {
    return next_->SetCommTimeouts(handle, timeouts);
  }
  BOOL SetCommMask(HANDLE handle, DWORD mask) override { return next_->SetCommMask(handle, mask); }
  BOOL WaitCommEvent(HANDLE handle, DWORD* mask) override { return next_->WaitCommEvent(handle, mask); }
  BOOL PurgeComm(HANDLE handle, DWORD flags) override { return next_->PurgeComm(handle, flags); }
  BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* stat) override {
    return next_->ClearCommError(handle, errors, stat);
  }
  void GetSystemTime(SYSTEMTIME* time) override { next_->GetSystemTime(time); }
  DWORD GetTickCount() override { return next_->GetTickCount(); }

 private:
  const LineCount& line_;
  std::thread::id main_;
  corvane::wince::Backend* next_ = nullptr;
  std::mutex mutex_;
  std::vector<Pause> pauses_;
};

}  // namespace corvane::bench
