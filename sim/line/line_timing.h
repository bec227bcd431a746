// How the thread that paces a line asks the kernel to wake it on time. A
// byte at 115200 baud lasts 86.8 us; by default a timed wait may end up to
// 50 us late (the timer slack) and a woken thread may wait for another
// process's time slice (about 3 ms on a busy machine), so every paced answer
// would end late by more than a byte time.
#pragma once

namespace corvane::sim {

// For the calling thread: timer slack of 1 us, and the shortest time slice
// the scheduler grants (kernels that have none keep theirs). Neither needs a
// privilege; a failure leaves the defaults, as the line still works.
void AskForPreciseWakeups();

}  // namespace corvane::sim
