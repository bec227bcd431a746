// The progress message of the firmware tools, posted to the caller's window
// through the platform's window layer.
#pragma once

#include <cstdint>

#include "wce_corvane.h"

namespace corvane::tools {

// Posts CV_MSG_PROGRESS to *window (nothing when either is null).
void PostProgress(CV_WINDOW* window, uintptr_t w_param, intptr_t l_param);

// Removes and dispatches the messages waiting for *window, when the window
// belongs to the calling thread: the caller's thread is busy with the load,
// and this keeps its window alive (and delivers the progress messages).
void DispatchWaiting(CV_WINDOW* window);

}  // namespace corvane::tools
