// Numbers of the demo's dialogs, controls, pictures and messages, as the
// templates and the message maps use them.
#pragma once

#include "wince/window.h"

namespace corvane::tapora {

inline constexpr int IDR_MAINFRAME = 128;  // application icon
inline constexpr int IDD_TAPORA_DIALOG = 102;
inline constexpr int IDD_SETTINGS = 103;

inline constexpr int IDB_BANNER = 130;
inline constexpr int IDB_SETTINGS = 131;
inline constexpr int IDB_READER = 132;
inline constexpr int IDB_BUSY = 133;

// Main dialog.
inline constexpr int IDC_REPORT = 1000;
inline constexpr int IDC_SCAN_ISO15693 = 1001;
inline constexpr int IDC_SETTINGS_ICON = 1002;
inline constexpr int IDC_READER_ICON = 1003;
inline constexpr int IDC_BUSY_ICON = 1004;

// Settings dialog.
inline constexpr int IDC_SCAN_DURATION = 1010;
inline constexpr int IDC_RAW_DISPLAY = 1011;
inline constexpr int IDC_SAM_NONE = 1012;
inline constexpr int IDC_SAM0 = 1013;
inline constexpr int IDC_SAM1 = 1014;
inline constexpr int IDC_APPLICATION = 1015;
inline constexpr int IDC_ASSUME_REV2 = 1016;

// Delivered by the trigger API when the scan trigger moves.
inline constexpr UINT kMsgTrigger = 1047;
inline constexpr uint32_t kTriggerMask = 0xFF00;

}  // namespace corvane::tapora
