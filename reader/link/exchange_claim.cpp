#include "reader/link/exchange_claim.h"

#include <atomic>

namespace corvane::link {
namespace {

std::atomic<bool> g_claimed{false};
// How deep this thread is in exports that hold the claim.
thread_local int t_depth = 0;

}  // namespace

ExchangeClaim::ExchangeClaim() {
  if (t_depth > 0) {
    ++t_depth;
    held_ = true;
    return;
  }
  bool expected = false;
  if (g_claimed.compare_exchange_strong(expected, true, std::memory_order_acquire, std::memory_order_relaxed)) {
    t_depth = 1;
    held_ = true;
  }
}

ExchangeClaim::~ExchangeClaim() {
  if (!held_) return;
  if (--t_depth == 0) g_claimed.store(false, std::memory_order_release);
}

}  // namespace corvane::link
