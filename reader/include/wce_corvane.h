/*
 * WCE_Corvane - host library for a contactless card reader module.
 *
 * RESULT CODES
 *   Every export returns a signed 32-bit library result code. Zero or
 *   positive is success; for exchanges that return data it is the number of
 *   answer data bytes. Negative values are the errors below (CV_E_*).
 *   CV_Get_ErrorText() turns any of them into a short English text.
 *
 * STATUS WORDS
 *   Every reader command writes the reader's 16-bit status word through its
 *   last pointer argument (never null). Card status words such as 0x9000
 *   pass through unchanged. MIFARE, FeliCa and ISO 15693 commands report
 *   success with 0, Calypso and ISO 7816 commands with 0x9000; 0x6581 and
 *   0x6400 from a discovery mean that no card answered.
 *
 * ONE CALLER AT A TIME
 *   The library keeps one process-wide session (the open port, one frame
 *   buffer, the link keystreams). Nothing is locked: one thread at a time may
 *   be inside any export. Open the session with CV_Init_Library() before any
 *   other export, close it with CV_Exit_Library().
 *
 * BUFFERS
 *   The caller owns every buffer. A request data buffer spans length + 1
 *   bytes: the byte after the data travels as the frame's sequence byte. A
 *   reply buffer must hold the reply limit the export passes; the library
 *   never writes past it. The library never hands out memory to free.
 *
 * DEVICES
 *   Port numbers: 0 USB; 1-9 "COM1:".."COM9:"; 10-100 "\\.\COM10:".."\\.\COM100:";
 *   101-109 "SER1:".."SER9:". Names resolve through the device directory
 *   $CORVANE_DEVICES (default /etc/corvane/devices): an entry COM9, SER1 or
 *   USB0 there is a symbolic link to a tty. A COMn with no entry falls back
 *   to /dev/ttyS(n-1). USB devices are the entries USB0, USB1, ... up to
 *   the first one missing.
 *
 * Plain C; compiles as C99 and as C++.
 */
#ifndef WCE_CORVANE_H
#define WCE_CORVANE_H

#include <stdint.h>

#if defined(__GNUC__)
#define CV_API __attribute__((visibility("default")))
#else
#define CV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Library result codes of the link. */
#define CV_E_PORT_OPEN (-100)     /* opening the port failed */
#define CV_E_NO_ANSWER (-101)     /* no answer byte before the header deadline */
#define CV_E_LENGTH (-102)        /* request over 512 data bytes, or answer over the reply limit */
#define CV_E_CHECK (-103)         /* answer check byte mismatch */
#define CV_E_WRITE_SHORT (-104)   /* the port wrote fewer bytes than the frame holds */
#define CV_E_HEADER (-105)        /* answer header incomplete */
#define CV_E_BAUD (-108)          /* changing the host baud rate failed */
#define CV_E_DATA (-111)          /* answer data incomplete */
#define CV_E_TRAILER (-112)       /* answer trailer incomplete */
#define CV_E_PORT (-113)          /* the port reported an error on a write or a read */
#define CV_E_DEVICE_INDEX (-114)  /* USB device index not below the device count */
#define CV_E_NOT_OPEN (-115)      /* no session is open: call CV_Init_Library first */
#define CV_E_KEYSTREAM (-116)     /* the link keystream could not be created */

/* Largest request data length. */
#define CV_MAX_DATA 512

/* ---------------------------------------------------------------------------
 * Session
 * ------------------------------------------------------------------------- */

/**
 * Opens the session: opens the port, builds the host keystream, asks the
 * reader for its four serial number bytes in a clear frame and builds the
 * reader keystream from them.
 * @param[in] port    0 USB, 1-109 serial (see DEVICES).
 * @param[in] unused  not used (the demo passes its main window).
 * @return 0 when open; CV_E_PORT_OPEN when the port did not open; otherwise
 *         what the serial number request returned (a negative code, or the
 *         positive byte count when it was not 4); the port is closed again.
 */
CV_API int32_t CV_Init_Library(int32_t port, int32_t unused);

/**
 * Closes the port. The keystreams stay until the next initialisation.
 * @return the port layer's close result (0 when no port was open).
 */
CV_API int32_t CV_Exit_Library(void);

/**
 * Selects another USB device and re-keys the link for it.
 * @param[in] index   device index, below CVDL_GetDeviceNUM().
 * @param[in] unused  not used.
 * @return 0 when selected and keyed; CV_E_DEVICE_INDEX for a bad index
 *         (nothing changes); otherwise the serial number request's result, in
 *         which case the new device stays selected with the old keystream.
 */
CV_API int32_t CV_Set_DeviceID(uint32_t index, int32_t unused);

/**
 * Changes the host side's baud rate of a serial link (the reader's own rate
 * is a reader command). The serial read deadlines follow the new rate.
 * @return 0, or CV_E_BAUD when refused (always on USB).
 */
CV_API int32_t CV_Change_HostBaud(uint32_t baud);

/* ---------------------------------------------------------------------------
 * Frame exchange
 * ------------------------------------------------------------------------- */

/**
 * One command/answer exchange with the reader. Every other reader command
 * ends here. Damaged answers to codes of 14 and above are asked for again,
 * at most twice.
 * @param[in]  control    control byte; bit 0x20: the reader may stay silent.
 * @param[in]  code       command code.
 * @param[in]  parameter  command parameter.
 * @param[in]  length     data bytes, at most CV_MAX_DATA (else CV_E_LENGTH,
 *                        nothing sent).
 * @param[in]  data       length bytes and the sequence byte after them; not
 *                        read when length is 0.
 * @param[in]  time       reply time for the answer header, units of 10 ms.
 * @param[in]  limit      capacity of reply in bytes.
 * @param[out] reply      answer data; may be null when limit is 0.
 * @param[out] status     the reader's status word; 0 when a silent reader
 *                        was allowed to stay silent.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CVTL_Transceive(uint8_t control, uint8_t code, uint16_t parameter, uint32_t length,
                               const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                               uint16_t* status);

/* ---------------------------------------------------------------------------
 * USB device accessors
 * ------------------------------------------------------------------------- */

/** Stores the low 8 bits of value as the RTS delay; returns value unchanged. */
CV_API uint32_t CVDL_SetRTSDelay(uint32_t value);
/** Number of USB devices found by the last USB open; 0 on serial links. */
CV_API int32_t CVDL_GetDeviceNUM(void);
/** Index of the selected USB device, or -1 when none. */
CV_API int32_t CVDL_GetDeviceID(void);

#ifdef __cplusplus
}
#endif

#endif /* WCE_CORVANE_H */
