#include "sim/line/line_timing.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace corvane::sim {
namespace {

// The kernel's struct sched_attr in its first form (48 bytes).
struct SchedAttr {
  uint32_t size;
  uint32_t sched_policy;
  uint64_t sched_flags;
  int32_t sched_nice;
  uint32_t sched_priority;
  uint64_t sched_runtime;  // for the normal policies: the time slice asked for
  uint64_t sched_deadline;
  uint64_t sched_period;
};
static_assert(sizeof(SchedAttr) == 48);

constexpr unsigned long kTimerSlackNs = 1000;
// The shortest slice the kernel grants (0.1 ms): a woken pacing thread then
// runs before a busy process has used up its longer one.
constexpr uint64_t kSliceNs = 100'000;

}  // namespace

void AskForPreciseWakeups() {
  (void)::prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
#if defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
  // Only the slice changes: the policy and niceness stay as the user set them.
  SchedAttr attr{};
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0u) != 0) return;
  if (attr.sched_policy != SCHED_OTHER && attr.sched_policy != SCHED_BATCH) return;
  attr.size = sizeof attr;
  attr.sched_runtime = kSliceNs;
  (void)::syscall(SYS_sched_setattr, 0, &attr, 0u);
#endif
}

}  // namespace corvane::sim
