// The trigger API of the hand-held, as libRcm2API32.so offers it.
//
// A program registers a window for a set of triggers; whenever one of them
// is pressed or released, the library posts the program's message to that
// window (wParam: the new status of the registered triggers, lParam: the
// registration's handle). The program then asks for the status with
// RCM_GetLastTriggerStatus.
//
// TRIGGERS AND STATUS
//   Status bits 8 to 15 are triggers 1 to 8; a set bit means pressed.
//   Trigger 1 (0x0100) is the scan trigger.
//
// WHERE TRIGGER CHANGES COME FROM (read when the first registration is made)
//   CORVANE_TRIGGER_DEVICE  path of a Linux input device (evdev) whose keys
//                           act as trigger 1; CORVANE_TRIGGER_KEYS, a list of
//                           key codes separated by commas, narrows that to
//                           those keys (default: every key of the device).
//   CORVANE_TRIGGER_SOCKET  path of a Unix datagram socket that the library
//                           creates; each datagram holds lines "press" or
//                           "release", optionally followed by the trigger's
//                           number 1 to 8 (default 1). Only datagrams from the
//                           same user (or root) are obeyed.
//   Both are optional; a source that cannot be opened is left out. The
//   sources stop when the last registration is removed or the library is
//   unloaded.
//
// THREAD SAFETY
//   All functions may be called from any thread.
#pragma once

#include <cstdint>

#include "wince/window.h"

#define RCM_API extern "C" __attribute__((visibility("default")))

// Results.
inline constexpr uint32_t RCM_OK = 0;
inline constexpr uint32_t RCM_ERROR_INVALID_ARGUMENT = 1;  // null pointer, no trigger bit, no live window
inline constexpr uint32_t RCM_ERROR_IN_USE = 2;            // a trigger is held exclusively by another registration
inline constexpr uint32_t RCM_ERROR_UNKNOWN_HANDLE = 3;

inline constexpr uint32_t RCM_TRIGGER_MASK = 0xFF00;  // every trigger
inline constexpr uint32_t RCM_SCAN_TRIGGER = 0x0100;  // trigger 1

// Registers window to receive message when a trigger of triggerMask changes.
// @param[in]  triggerMask  triggers wanted (bits of RCM_TRIGGER_MASK; others ignored)
// @param[in]  exclusive    1: no other registration may share these triggers;
//                          0: shared with other shared registrations
// @param[in]  window       a live window of the window layer
// @param[in]  message      the message number to post
// @param[out] triggerHandle  receives a nonzero handle on success
// @return RCM_OK, RCM_ERROR_INVALID_ARGUMENT or RCM_ERROR_IN_USE.
RCM_API uint32_t RCM_RegisterTriggerMessage(uint32_t triggerMask, uint32_t exclusive, HWND window, uint32_t message,
                                            uint32_t* triggerHandle);

// Removes a registration; no message is posted for it afterwards.
// @return RCM_OK or RCM_ERROR_UNKNOWN_HANDLE.
RCM_API uint32_t RCM_DeregisterTrigger(uint32_t triggerHandle);

// The status of the registration's triggers at the oldest change not yet
// asked about, so that each posted message has its own answer even when the
// trigger has moved again since; with no change waiting, the status now.
// @param[in]  triggerHandle  a handle from RCM_RegisterTriggerMessage
// @param[out] status         receives the status bits (within the registered mask)
// @return RCM_OK, RCM_ERROR_INVALID_ARGUMENT or RCM_ERROR_UNKNOWN_HANDLE.
RCM_API uint32_t RCM_GetLastTriggerStatus(uint32_t triggerHandle, uint32_t* status);

// The shapes of the three functions, for GetProcAddress.
using RcmRegisterTriggerMessageProc = uint32_t (*)(uint32_t, uint32_t, HWND, uint32_t, uint32_t*);
using RcmDeregisterTriggerProc = uint32_t (*)(uint32_t);
using RcmGetLastTriggerStatusProc = uint32_t (*)(uint32_t, uint32_t*);
