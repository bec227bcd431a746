// The USB driver library's functions, over the tty
// devices USB0 ... USB8 of the device directory. Result codes are our own
// constants; success is 0, a failed read 2 and a failed write 4, the values
// the port layer tests. Every call goes through the installed backend.
#pragma once

#include <cstdint>

#include "wince/wince.h"

using SI_STATUS = int;

constexpr SI_STATUS SI_SUCCESS = 0x00;
constexpr SI_STATUS SI_INVALID_HANDLE = 0x01;
constexpr SI_STATUS SI_READ_ERROR = 0x02;
constexpr SI_STATUS SI_RX_QUEUE_NOT_READY = 0x03;
constexpr SI_STATUS SI_WRITE_ERROR = 0x04;
constexpr SI_STATUS SI_INVALID_PARAMETER = 0x06;
constexpr SI_STATUS SI_DEVICE_IO_FAILED = 0x08;
constexpr SI_STATUS SI_READ_TIMED_OUT = 0x0D;
constexpr SI_STATUS SI_WRITE_TIMED_OUT = 0x0E;
constexpr SI_STATUS SI_DEVICE_NOT_FOUND = 0xFF;

// Flow-control mask codes for SI_SetFlowControl.
constexpr BYTE SI_STATUS_INPUT = 0x00;
constexpr BYTE SI_HANDSHAKE_LINE = 0x01;
constexpr BYTE SI_HELD_ACTIVE = 0x02;
constexpr BYTE SI_FIRMWARE_CONTROLLED = 0x03;

// Line control 0x0800: 8 data bits, no parity, 1 stop bit.
constexpr WORD SI_LINE_8N1 = 0x0800;

// Queue status bits of SI_CheckRXQueue.
constexpr DWORD SI_RX_EMPTY = 0x00;
constexpr DWORD SI_RX_READY = 0x02;

SI_STATUS SI_GetNumDevices(DWORD* count);
SI_STATUS SI_Open(DWORD index, HANDLE* handle);
SI_STATUS SI_Close(HANDLE handle);
SI_STATUS SI_SetBaudRate(HANDLE handle, DWORD baud);
SI_STATUS SI_SetLineControl(HANDLE handle, WORD lineControl);
SI_STATUS SI_SetFlowControl(HANDLE handle, BYTE cts, BYTE rts, BYTE dtr, BYTE dsr, BYTE dcd, BOOL xonXoff);
// Time-outs in milliseconds, for every device from now on.
SI_STATUS SI_SetTimeouts(DWORD readTimeout, DWORD writeTimeout);
SI_STATUS SI_Write(HANDLE handle, const void* buffer, DWORD count, DWORD* written, void* overlapped);
SI_STATUS SI_Read(HANDLE handle, void* buffer, DWORD count, DWORD* read, void* overlapped);
SI_STATUS SI_CheckRXQueue(HANDLE handle, DWORD* queued, DWORD* queueStatus);
SI_STATUS SI_FlushBuffers(HANDLE handle, BYTE transmit, BYTE receive);
SI_STATUS SI_GetModemStatus(HANDLE handle, BYTE* modemStatus);
