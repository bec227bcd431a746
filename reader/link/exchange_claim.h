// One exchange with the reader at a time in the process. The session, the
// frame buffer, the keystreams and the card helpers' state are the
// process's, and nothing waits for them: an export that uses them claims
// them for its whole run, and one entered on another thread while they are
// claimed is refused at once (CV_E_BUSY) before it touches anything. The
// thread that holds the claim may enter further exports (a card helper's
// own commands, a progress window's function during a load); the claim goes
// when its outermost export returns.
#pragma once

namespace corvane::link {

class ExchangeClaim {
 public:
  ExchangeClaim();
  ~ExchangeClaim();
  ExchangeClaim(const ExchangeClaim&) = delete;
  ExchangeClaim& operator=(const ExchangeClaim&) = delete;

  // False when another thread holds the claim: the export returns CV_E_BUSY.
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace corvane::link
