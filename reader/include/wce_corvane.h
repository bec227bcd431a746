/*
 * WCE_Corvane - host library for a contactless card reader module.
 *
 * Every reader command is one framed, checked and scrambled command/answer
 * exchange with the reader module (CVTL_Transceive). The library exports one
 * function per reader command; each fixes what the command never varies
 * (command code, control byte, reply time, reply limit, sometimes the
 * parameter or the data length), passes the caller's arguments through
 * unchanged, and returns the exchange's result untouched. Each export's
 * comment below says which values the library supplies.
 *
 * RESULT CODES
 *   Every export returns a signed 32-bit library result code. Zero or
 *   positive is success; for exchanges that return data it is the number of
 *   answer data bytes. Negative values are errors (CV_E_* below):
 *     -100 to -116  the link and the session (every reader command can
 *                   return the frame exchange's codes -101 to -105, -111 to
 *                   -113, -115 and -116);
 *     -1, -2, -5 to -8, -13, -14  the Calypso card operations;
 *     -200 to -210  the firmware tools.
 *   A card or reader refusal is not an error of the export: the result is
 *   then zero or positive and the status word tells. CV_Get_ErrorText()
 *   turns any result code into a short English text.
 *
 * STATUS WORDS
 *   Every reader command writes the reader's 16-bit status word through its
 *   last pointer argument (never null). It is written as soon as an answer
 *   header arrives, so after a later failure it holds that header's word; a
 *   failure before any answer (a request too long, a write error, no answer)
 *   leaves it as it was. Card status words such as 0x9000 pass through
 *   unchanged. MIFARE, FeliCa and ISO 15693 commands report success with 0,
 *   Calypso and ISO 7816 commands with 0x9000; 0x6581 and 0x6400 from a
 *   discovery mean that no card answered. A command allowed to go unanswered
 *   (CV_Stop_Reader, CV_Reset_Reader, or control bit 0x20) writes 0 when the
 *   reader stays silent.
 *
 * ONE CALLER AT A TIME
 *   The library keeps one process-wide session (the open port, one frame
 *   buffer, the link keystreams, the remembered FeliCa card). Nothing is
 *   locked: one thread at a time may be inside any export. Open the session
 *   with CV_Init_Library() before any reader command (they return
 *   CV_E_NOT_OPEN otherwise), close it with CV_Exit_Library().
 *
 * BUFFERS
 *   The caller owns every buffer; the library never hands out memory to free.
 *   A request data buffer holds exactly length bytes; the library reads no
 *   byte beyond them (only a firmware block, command code 0, carries its
 *   block counter in the byte after the data). Data is read, never written.
 *   At most CV_MAX_DATA data bytes go in one request; more is refused with
 *   CV_E_LENGTH and nothing is sent. A reply buffer must hold the reply limit that the
 *   export passes (given below for each export); an answer longer than the
 *   limit is refused with CV_E_LENGTH, and the library never writes past it.
 *   After a damaged answer the reply buffer may hold some of its data.
 *
 * TIMES
 *   Reply times are in units of 10 ms: the time the reader has to start its
 *   answer. The port layer adds a margin for the transfer itself.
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

/* Result codes of the Calypso card operations. */
#define CV_E_PROPERTY_INPUT (-1)    /* card property: neither input is recognised */
#define CV_E_PROPERTY_OUTPUT (-2)   /* card property: an output argument is missing */
#define CV_E_CARD_TYPE (-5)         /* discovery reply with an unknown card type code */
#define CV_E_TIME_BUDGET (-6)       /* time budget used up without an accepted card */
#define CV_E_BUDGET_RANGE (-7)      /* time budget, pause or their relation out of range */
#define CV_E_NOT_ISO14443_4 (-8)    /* the card cannot take ISO/IEC 14443-4 commands */
#define CV_E_DISCOVERY (-13)        /* the discovery exchange failed */
#define CV_E_SELECTION (-14)        /* a selection exchange failed */

/* Result codes of the firmware tools. */
#define CV_E_FILE_OPEN (-200)       /* the firmware file cannot be opened */
#define CV_E_IMAGE_SIZE (-201)      /* no image size argument was given */
#define CV_E_RECORD_RANGE (-202)    /* a data record ends beyond the image size */
#define CV_E_NO_END_RECORD (-203)   /* the file ended without an end record */
#define CV_E_LOAD_F4 (-204)         /* firmware load refused with status word 0x00F4 */
#define CV_E_LOAD_F1 (-205)         /* firmware load refused with status word 0x00F1 */
#define CV_E_LOAD_STATUS (-206)     /* firmware load refused with another status word */
#define CV_E_READER_KIND (-208)     /* the reader is not of a kind the loader knows */
#define CV_E_FILE_CREATE (-210)     /* the binary firmware file cannot be created */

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
 * @param[in]  data       length bytes; not read when length is 0 (null with
 *                        a length above 0: CV_E_LENGTH, nothing sent). For
 *                        code 0 (a firmware block) the byte after them is read too:
 *                        it travels as the frame's sequence byte.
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

/* ---------------------------------------------------------------------------
 * Result code texts
 * ------------------------------------------------------------------------- */

/**
 * A short English text for a library result code, for messages and logs.
 * @param[in] code  (int32_t) a result code returned by any export.
 * @return a static text, never null and never to be freed: "success" for
 *         zero and positive results, the error's text for every CV_E_* code,
 *         "unknown result code" for any other negative value.
 */
CV_API const char* CV_Get_ErrorText(int32_t code);

/* ---------------------------------------------------------------------------
 * Reader system commands
 * Commands to the reader module itself. CV_Get_SysInfo is the one command
 * that travels unscrambled; CV_Stop_Reader and CV_Reset_Reader are the only
 * ones that let the reader stay silent.
 * ------------------------------------------------------------------------- */

/**
 * Asks the reader for a block of system information (a clear frame).
 * Code 0x01 (1); the library supplies: control 0, no data, time 3, limit 128.
 * @param[in]  parameter  (uint16_t) information selector: 4 the four serial
 *                        number bytes, 0 and 128 the product identity, 8 the
 *                        firmware layout.
 * @param[out] reply      (uint8_t*) receives the information bytes; at least
 *                        128 bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of information bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_Get_SysInfo(uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Sends a system value request; the answer carries no data bytes.
 * Code 0x02 (2); the library supplies: control 0, no data, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) value selector, passed unchanged.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_Get_SysValue(uint16_t parameter, uint16_t* status);

/**
 * Sets the reader's system modes (the firmware loader sends mode word 3).
 * Code 0x08 (8); the library supplies: control 0, no data, time 3, limit 0.
 * @param[in]  parameter  (uint16_t) mode word, passed unchanged.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_Set_SysModes(uint16_t parameter, uint16_t* status);

/**
 * Asks the reader to stop; the reader may stay silent.
 * Code 0x09 (9); the library supplies: control 0x20 (no answer needed),
 *   parameter 0, no data, time 3, limit 0.
 * @param[out] status  (uint16_t*) receives the reader's status word; 0 when
 *                     the reader stayed silent.
 * @return 0 when the reader answered or stayed silent, or a negative CV_E_*
 *         code.
 */
CV_API int32_t CV_Stop_Reader(uint16_t* status);

/**
 * Asks the reader to reset itself; the reader may stay silent.
 * Code 0x0A (10); the library supplies: control 0x20 (no answer needed),
 *   parameter 0, no data, time 3, limit 0.
 * @param[out] status  (uint16_t*) receives the reader's status word; 0 when
 *                     the reader stayed silent.
 * @return 0 when the reader answered or stayed silent, or a negative CV_E_*
 *         code.
 */
CV_API int32_t CV_Reset_Reader(uint16_t* status);

/**
 * Sets the reader's own baud rate (the host side is CV_Change_HostBaud).
 * Code 0x0B (11); the library supplies: control 0, no data, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) baud-rate code, passed unchanged.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_Set_BaudRate(uint16_t parameter, uint16_t* status);

/**
 * Sends the reader a connect request with five data bytes.
 * Code 0x0C (12); the library supplies: control 0, parameter 0, length 5, time
 *   3, limit 0.
 * @param[in]  data    (const uint8_t*) connect data: 5 bytes.
 * @param[out] status  (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_Connect_Reader(const uint8_t* data, uint16_t* status);

/**
 * Sends the reader a disconnect request.
 * Code 0x0D (13); the library supplies: control 0, parameter 0, no data, time
 *   3, limit 0.
 * @param[out] status  (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_Disconnect_Reader(uint16_t* status);

/**
 * Sets the RF driver: 31 switches the field off and ends an RF session, 8
 * prepares ISO 15693 work.
 * Code 0x0F (15); the library supplies: control 0, no data, time 4, limit 0.
 * @param[in]  parameter  (uint16_t) RF driver setting, passed unchanged.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_Set_RFDriver(uint16_t parameter, uint16_t* status);

/* ---------------------------------------------------------------------------
 * ISO/IEC 14443 commands
 * Type A, B, BI (discovery type 3, Calypso cards) and C (FeliCa frames).
 * The transceive exports hand all their arguments to the frame exchange with
 * their own command code.
 * ------------------------------------------------------------------------- */

/**
 * Sends a type A request; the answer is the two-byte answer to request.
 * Code 0x10 (16); the library supplies: control 0, no data, time 2, limit 2.
 * @param[in]  parameter  (uint16_t) request kind, passed unchanged.
 * @param[out] reply      (uint8_t*) receives the answer to request; at least 2
 *                        bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO14443A_Request(uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Runs type A anticollision; the answer is four identifier bytes and their
 * check byte, as CV_MFCRYPTO_Select takes them.
 * Code 0x11 (17); the library supplies: control 0, no data, time 5, limit 5.
 * @param[in]  parameter  (uint16_t) anticollision parameter, passed unchanged.
 * @param[out] reply      (uint8_t*) receives the identifier and its check
 *                        byte; at least 5 bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO14443A_Anticollision(uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Exchanges a frame with a type A card.
 * Code 0x12 (18); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO14443A_Transceive(uint8_t control, uint16_t parameter, uint32_t length,
                                       const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                       uint16_t* status);

/**
 * Sets up type B operation.
 * Code 0x15 (21); the library supplies: control 0, no data, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) setup parameter, passed unchanged.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_ISO14443B_Setup(uint16_t parameter, uint16_t* status);

/**
 * Sends a type B request.
 * Code 0x16 (22); the library supplies: control 0, no data, time 10, limit
 *   192.
 * @param[in]  parameter  (uint16_t) request parameter, passed unchanged.
 * @param[out] reply      (uint8_t*) receives the answer to request; at least
 *                        192 bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO14443B_Request(uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Exchanges a frame with a type B card.
 * Code 0x17 (23); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO14443B_Transceive(uint8_t control, uint16_t parameter, uint32_t length,
                                       const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                       uint16_t* status);

/**
 * Sends a type BI APGen; with parameter bit 0x40 clear it carries one data
 * byte.
 * Code 0x1A (26); the library supplies: control 0, length 0 when parameter bit
 *   0x40 is set, else 1; time 2, limit 27.
 * @param[in]  parameter  (uint16_t) APGen parameter; bit 0x40 set sends no
 *                        data byte.
 * @param[in]  data       (const uint8_t*) with bit 0x40 clear: the one data
 *                        byte; not read with bit 0x40 set.
 * @param[out] reply      (uint8_t*) receives the answer; at least 27 bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO14443Bi_APGen(uint16_t parameter, const uint8_t* data, uint8_t* reply, uint16_t* status);

/**
 * Sends a type BI ATTRIB with four data bytes.
 * Code 0x1B (27); the library supplies: length 4, time 2, limit 0.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) ATTRIB parameter, passed unchanged.
 * @param[in]  data       (const uint8_t*) ATTRIB data: 4 bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_ISO14443Bi_Attrib(uint8_t control, uint16_t parameter, const uint8_t* data,
                                    uint16_t* status);

/**
 * Exchanges a frame with a type BI card.
 * Code 0x1C (28); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO14443Bi_Transceive(uint8_t control, uint16_t parameter, uint32_t length,
                                        const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                        uint16_t* status);

/**
 * Sends a type BI DISC and waits.
 * Code 0x1D (29); the library supplies: no data, time 10, limit 0.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) parameter, passed unchanged.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_ISO14443Bi_DiscWait(uint8_t control, uint16_t parameter, uint16_t* status);

/**
 * Exchanges a FeliCa frame with a FeliCa card (what the FeliCa helpers use for
 * plain FeliCa commands).
 * Code 0x1E (30); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO14443C_Transceive(uint8_t control, uint16_t parameter, uint32_t length,
                                       const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                       uint16_t* status);

/**
 * Exchanges a multi-frame request with a type A or B card.
 * Code 0x1F (31); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO14443AB_Multransceive(uint8_t control, uint16_t parameter, uint32_t length,
                                           const uint8_t* data, uint16_t time, uint16_t limit,
                                           uint8_t* reply, uint16_t* status);

/* ---------------------------------------------------------------------------
 * ISO 15693 commands
 * Vicinity tags. Callers take status word 0 as success.
 * ------------------------------------------------------------------------- */

/**
 * Runs an ISO 15693 inventory with a mask; exactly the mask record is sent.
 * Code 0x20 (32); the library supplies: control 0; data = the mask record;
 *   length = (first mask byte + 7) / 8 + 1 in integer division (1 to 33);
 *   time 10, limit 160.
 * @param[in]  parameter  (uint16_t) inventory flags, passed unchanged.
 * @param[in]  mask       (const uint8_t*) mask record, never null: byte 0 the
 *                        mask length m in bits (0 to 255), then (m + 7) / 8
 *                        mask bytes ((m + 7) / 8 + 1 bytes in all).
 * @param[out] reply      (uint8_t*) receives the inventory answer; at least
 *                        160 bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO15693_Inventory(uint16_t parameter, const uint8_t* mask, uint8_t* reply,
                                     uint16_t* status);

/**
 * Sets the state of the reader's ISO 15693 front end with eight data bytes.
 * Code 0x21 (33); the library supplies: control 0, length 8, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) parameter, passed unchanged.
 * @param[in]  data       (const uint8_t*) state data: 8 bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_ISO15693_SetICState(uint16_t parameter, const uint8_t* data, uint16_t* status);

/**
 * Exchanges a request with an ISO 15693 tag.
 * Code 0x22 (34); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO15693_Transceive(uint8_t control, uint16_t parameter, uint32_t length,
                                      const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                      uint16_t* status);

/* ---------------------------------------------------------------------------
 * Contact card (ISO 7816) and HSP commands
 * Callers take status word 0x9000 as success of card commands.
 * ------------------------------------------------------------------------- */

/**
 * Powers a contact card on or off; powering on answers with the answer to
 * reset.
 * Code 0x30 (48); the library supplies: no data, time 60, limit 32.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) on/off parameter, passed unchanged.
 * @param[out] reply      (uint8_t*) receives the answer; at least 32 bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO7816_OnOff(uint8_t control, uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Sets up the contact card interface.
 * Code 0x31 (49); the library supplies: no data, time 60, limit 0.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) setup parameter, passed unchanged.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_ISO7816_Setup(uint8_t control, uint16_t parameter, uint16_t* status);

/**
 * Exchanges a T=0 command with a contact card.
 * Code 0x32 (50); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO7816T0_Transceive(uint8_t control, uint16_t parameter, uint32_t length,
                                       const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                       uint16_t* status);

/**
 * Exchanges a T=1 block with a contact card.
 * Code 0x33 (51); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO7816T1_Transceive(uint8_t control, uint16_t parameter, uint32_t length,
                                       const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                       uint16_t* status);

/**
 * Exchanges a TE command with a contact card.
 * Code 0x34 (52); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_ISO7816TE_Transceive(uint8_t control, uint16_t parameter, uint32_t length,
                                       const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                       uint16_t* status);

/**
 * Sets up the TE interface.
 * Code 0x35 (53); the library supplies: no data, time 60, limit 0.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) setup parameter, passed unchanged.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_ISO7816TE_Setup(uint8_t control, uint16_t parameter, uint16_t* status);

/**
 * Switches the HSP interface on or off.
 * Code 0x38 (56); the library supplies: no data, time 5, limit 32.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) on/off parameter, passed unchanged.
 * @param[out] reply      (uint8_t*) receives the answer; at least 32 bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_HSP_OnOff(uint8_t control, uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Exchanges a frame over the HSP interface.
 * Code 0x39 (57); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_HSP_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/* ---------------------------------------------------------------------------
 * Generic tag commands and discovery
 * CV_SCARD_Discover polls the field for the card types of a poll list: three
 * header bytes, two-byte entries holding a card type code twice, then 0x00.
 * The first answer byte is the card type found: 1 ISO/IEC 14443 type A, 2 type
 * B, 3 type BI, 4 ASK CTS, 5 FeliCa 212 kbit/s, 6 FeliCa 424 kbit/s, 7 ST SRI.
 * ------------------------------------------------------------------------- */

/**
 * Switches tag scanning on or off.
 * Code 0x40 (64); the library supplies: control 0, no data, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) scan parameter, passed unchanged.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_TAG_ScanOnOff(uint16_t parameter, uint16_t* status);

/**
 * Enumerates the tags in the field.
 * Code 0x41 (65); the library supplies: control 0, no data, time 15.
 * @param[in]  parameter  (uint16_t) parameter, passed unchanged.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_TAG_Enumerate(uint16_t parameter, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Selects a tag.
 * Code 0x42 (66); the library supplies: time 2.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_TAG_Select(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                             uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Halts a tag.
 * Code 0x43 (67); the library supplies: control 0, parameter 0, time 2, limit
 *   0.
 * @param[in]  length  (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                     (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data    (const uint8_t*) length data bytes; not read when length is
 *                     0.
 * @param[out] status  (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_TAG_Halt(uint32_t length, const uint8_t* data, uint16_t* status);

/**
 * Sets up tag operation.
 * Code 0x44 (68); the library supplies: no data, time 2, limit 0.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) setup parameter, passed unchanged.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_TAG_Setup(uint8_t control, uint16_t parameter, uint16_t* status);

/**
 * Exchanges a frame with a tag.
 * Code 0x45 (69); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_TAG_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Deselects a tag.
 * Code 0x46 (70); the library supplies: no data, limit 0.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) parameter, passed unchanged.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_TAG_Deselect(uint8_t control, uint16_t parameter, uint16_t time, uint16_t* status);

/**
 * Takes an inventory of the tags in the field; the reply time follows from the
 * parameter.
 * Code 0x47 (71); the library supplies: control 0, no data; time = slots * 2
 *   when parameter bit 0x20 is set, else slots * 10, where slots =
 *   (parameter & 0x0F) + 1 (so 2 to 32, or 10 to 160).
 * @param[in]  parameter  (uint16_t) inventory parameter: bits 0-3 and bit 0x20
 *                        set the reply time (above); all bits go to the
 *                        reader.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_TAG_Inventory(uint16_t parameter, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Exchanges block requests with a tag.
 * Code 0x48 (72); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_TAG_TransceiveBlocks(uint8_t control, uint16_t parameter, uint32_t length,
                                       const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                       uint16_t* status);

/**
 * Sends a request to every tag in the field.
 * Code 0x49 (73); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_TAG_GlobalTransceive(uint8_t control, uint16_t parameter, uint32_t length,
                                       const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                       uint16_t* status);

/**
 * Asks whether a card is still in the field.
 * Code 0x4A (74); the library supplies: control 0, no data, time 15.
 * @param[in]  parameter  (uint16_t) parameter, passed unchanged.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_TAG_IsCardPresent(uint16_t parameter, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Polls the field for the card types of a poll list (data). When the answer
 * reports a FeliCa card (type 5 or 6) with its full identity (a result of at
 * least 17), the library remembers the card's IDm (answer bytes 1-8) and PMm
 * (bytes 9-16) for the FeliCa helpers; other answers and failures leave the
 * remembered card as it was.
 * Code 0x4B (75); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) discovery parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) the poll list.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply; at least 17 for a
 *                        FeliCa card to be remembered (the demo gives 64).
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes (0: no card answered), or a negative
 *         CV_E_* code.
 */
CV_API int32_t CV_SCARD_Discover(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/* ---------------------------------------------------------------------------
 * Security access modules
 * The reader's security access module slots.
 * ------------------------------------------------------------------------- */

/**
 * Starts a security access module.
 * Code 0x50 (80); the library supplies: no data, time 120, limit 15.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) parameter, passed unchanged.
 * @param[out] reply      (uint8_t*) receives the module's answer; at least 15
 *                        bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_SAM_Init(uint8_t control, uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Stops a security access module.
 * Code 0x51 (81); the library supplies: parameter 0, no data, time 2, limit 0.
 * @param[in]  control  (uint8_t) control byte; low four bits: security module
 *                      slot (from 0), 15 for none.
 * @param[out] status   (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_SAM_Exit(uint8_t control, uint16_t* status);

/**
 * Exchanges a command with a security access module.
 * Code 0x52 (82); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_SAM_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/* ---------------------------------------------------------------------------
 * MIFARE Classic commands
 * The reader holds the keys and runs the MIFARE Classic authentication
 * itself. The low byte of a block parameter is the absolute block number.
 * Callers take status word 0 as success.
 * ------------------------------------------------------------------------- */

/**
 * Starts the reader's MIFARE Classic crypto unit.
 * Code 0x60 (96); the library supplies: control 0, parameter 0, no data, time
 *   15, limit 0.
 * @param[out] status  (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_MFCRYPTO_Init(uint16_t* status);

/**
 * Stops the reader's MIFARE Classic crypto unit.
 * Code 0x61 (97); the library supplies: control 0, parameter 0, no data, time
 *   2, limit 0.
 * @param[out] status  (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_MFCRYPTO_Exit(uint16_t* status);

/**
 * Selects a MIFARE Classic card by the anticollision answer of
 * CV_ISO14443A_Anticollision.
 * Code 0x62 (98); the library supplies: control 0, parameter 0, length 5, time
 *   2, limit 1.
 * @param[in]  data    (const uint8_t*) four identifier bytes and their check
 *                     byte: 5 bytes.
 * @param[out] reply   (uint8_t*) receives the select answer (SAK); at least 1
 *                     byte.
 * @param[out] status  (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_MFCRYPTO_Select(const uint8_t* data, uint8_t* reply, uint16_t* status);

/**
 * Authenticates a block with a key the reader holds.
 * Code 0x63 (99); the library supplies: control 0, no data, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) low byte: absolute block number; high
 *                        byte: the key selection.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_MFCRYPTO_Authenticate(uint16_t parameter, uint16_t* status);

/**
 * Reads blocks.
 * Code 0x64 (100); the library supplies: control 0, no data, time 10, limit
 *   256.
 * @param[in]  parameter  (uint16_t) low byte: absolute block number; high byte
 *                        passed unchanged.
 * @param[out] reply      (uint8_t*) receives the block data; at least 256
 *                        bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_MFCRYPTO_Read(uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Writes one or more 16-byte blocks; the data length follows from the
 * parameter.
 * Code 0x65 (101); the library supplies: control 0; length = 16 * (((parameter
 *   >> 8) & 0x0F) + 1), 16 to 256; time 10, limit 0.
 * @param[in]  parameter  (uint16_t) low byte: absolute block number; bits
 *                        8-11: the number of further blocks; bits 12-15 go to
 *                        the reader but do not change the length.
 * @param[in]  data       (const uint8_t*) the block data: 16 bytes for each
 *                        block, 16 to 256 bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_MFCRYPTO_Write(uint16_t parameter, const uint8_t* data, uint16_t* status);

/**
 * Increments a value block.
 * Code 0x66 (102); the library supplies: control 0, length 4, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) low byte: absolute block number.
 * @param[in]  data       (const uint8_t*) the amount: 4 bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_MFCRYPTO_Increment(uint16_t parameter, const uint8_t* data, uint16_t* status);

/**
 * Decrements a value block.
 * Code 0x67 (103); the library supplies: control 0, length 4, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) low byte: absolute block number.
 * @param[in]  data       (const uint8_t*) the amount: 4 bytes.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_MFCRYPTO_Decrement(uint16_t parameter, const uint8_t* data, uint16_t* status);

/**
 * Loads a value block into the card's transfer buffer.
 * Code 0x68 (104); the library supplies: control 0, no data, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) low byte: absolute block number.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_MFCRYPTO_Restore(uint16_t parameter, uint16_t* status);

/**
 * Writes the card's transfer buffer to a block.
 * Code 0x69 (105); the library supplies: control 0, no data, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) low byte: absolute block number.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_MFCRYPTO_Transfer(uint16_t parameter, uint16_t* status);

/**
 * Loads keys into the reader.
 * Code 0x6A (106); the library supplies: control 0, time 10, limit 0.
 * @param[in]  parameter  (uint16_t) key parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_MFCRYPTO_LoadKey(uint16_t parameter, uint32_t length, const uint8_t* data,
                                   uint16_t* status);

/* ---------------------------------------------------------------------------
 * FeliCa crypto-module commands
 * The reader's FeliCa crypto module; the FeliCa helpers use
 * CV_FeliCRYPTO_Dispatch for block access and mutual authentication.
 * ------------------------------------------------------------------------- */

/**
 * Starts the FeliCa crypto module.
 * Code 0x6B (107); the library supplies: parameter 0, no data, time 200, limit
 *   0.
 * @param[in]  control  (uint8_t) control byte; low four bits: security module
 *                      slot (from 0), 15 for none.
 * @param[out] status   (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_FeliCRYPTO_Init(uint8_t control, uint16_t* status);

/**
 * Stops the FeliCa crypto module.
 * Code 0x6C (108); the library supplies: parameter 0, no data, time 10, limit
 *   0.
 * @param[in]  control  (uint8_t) control byte; low four bits: security module
 *                      slot (from 0), 15 for none.
 * @param[out] status   (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_FeliCRYPTO_Exit(uint8_t control, uint16_t* status);

/**
 * Sets up the FeliCa crypto module.
 * Code 0x6D (109); the library supplies: no data, time 50, limit 0.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) setup parameter, passed unchanged.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_FeliCRYPTO_Setup(uint8_t control, uint16_t parameter, uint16_t* status);

/**
 * Hands a command to the FeliCa crypto module.
 * Code 0x6E (110); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) command parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  time       (uint16_t) reply time for the answer header, units of
 *                        10 ms.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_FeliCRYPTO_Dispatch(uint8_t control, uint16_t parameter, uint32_t length,
                                      const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                      uint16_t* status);

/**
 * Loads keys into the FeliCa crypto module.
 * Code 0x6F (111); the library supplies: parameter 0, time 10, limit 0.
 * @param[in]  control  (uint8_t) control byte; low four bits: security module
 *                      slot (from 0), 15 for none.
 * @param[in]  length   (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                      (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data     (const uint8_t*) length data bytes; not read when
 *                      length is 0.
 * @param[out] status   (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_FeliCRYPTO_LoadKey(uint8_t control, uint32_t length, const uint8_t* data, uint16_t* status);

/* ---------------------------------------------------------------------------
 * DESFire commands
 * DESFire cards through the reader.
 * ------------------------------------------------------------------------- */

/**
 * Authenticates with a DESFire card.
 * Code 0x70 (112); the library supplies: no data, time 5, limit 0.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) parameter, passed unchanged.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_DESFire_Authenticate(uint8_t control, uint16_t parameter, uint16_t* status);

/**
 * Reads from a DESFire card.
 * Code 0x71 (113); the library supplies: time 15.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_DESFire_Read(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                               uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Writes to a DESFire card.
 * Code 0x72 (114); the library supplies: time 15, limit 0.
 * @param[in]  control    (uint8_t) control byte; bit 0x20 lets the reader stay
 *                        silent.
 * @param[in]  parameter  (uint16_t) parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_DESFire_Write(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                uint16_t* status);

/**
 * Loads a DESFire key into the reader.
 * Code 0x73 (115); the library supplies: control 0, time 5, limit 0.
 * @param[in]  parameter  (uint16_t) parameter, passed unchanged.
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_DESFire_LoadKey(uint16_t parameter, uint32_t length, const uint8_t* data, uint16_t* status);

/* ---------------------------------------------------------------------------
 * Calypso commands
 * All with reply time 660 (6.6 s). The parameter carries the ISO 7816-4
 * bytes P1 (high byte) and P2 (low byte): 0x0400 selects by name (the
 * application identifier as data), 0x0000 with data 3F 00 selects the master
 * file. Callers take status word 0x9000 as success.
 * ------------------------------------------------------------------------- */

/**
 * Selects an application (by name with P1-P2 0x0400) or a file.
 * Code 0x80 (128); the library supplies: time 660.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_Select(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Deselects the Calypso card.
 * Code 0x81 (129); the library supplies: control 0, parameter 0, no data, time
 *   660, limit 0.
 * @param[out] status  (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_Deselect(uint16_t* status);

/**
 * Opens a secure session.
 * Code 0x82 (130); the library supplies: time 660.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_OpenSession(uint8_t control, uint16_t parameter, uint32_t length,
                                      const uint8_t* data, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Closes the secure session.
 * Code 0x83 (131); the library supplies: no data, time 660.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_CloseSession(uint8_t control, uint16_t parameter, uint16_t limit, uint8_t* reply,
                                       uint16_t* status);

/**
 * Reads records of a file.
 * Code 0x84 (132); the library supplies: time 660.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_ReadRecords(uint8_t control, uint16_t parameter, uint32_t length,
                                      const uint8_t* data, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Appends a record to a cyclic file.
 * Code 0x85 (133); the library supplies: time 660, limit 0.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_AppendRecords(uint8_t control, uint16_t parameter, uint32_t length,
                                        const uint8_t* data, uint16_t* status);

/**
 * Updates a record.
 * Code 0x86 (134); the library supplies: time 660, limit 0.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_UpdateRecord(uint8_t control, uint16_t parameter, uint32_t length,
                                       const uint8_t* data, uint16_t* status);

/**
 * Writes (ORs into) a record.
 * Code 0x87 (135); the library supplies: time 660, limit 0.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_WriteRecord(uint8_t control, uint16_t parameter, uint32_t length,
                                      const uint8_t* data, uint16_t* status);

/**
 * Decreases counters.
 * Code 0x88 (136); the library supplies: time 660.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_DecreaseCounters(uint8_t control, uint16_t parameter, uint32_t length,
                                           const uint8_t* data, uint16_t limit, uint8_t* reply,
                                           uint16_t* status);

/**
 * Increases counters.
 * Code 0x89 (137); the library supplies: time 660.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_IncreaseCounters(uint8_t control, uint16_t parameter, uint32_t length,
                                           const uint8_t* data, uint16_t limit, uint8_t* reply,
                                           uint16_t* status);

/**
 * Invalidates the current application.
 * Code 0x8A (138); the library supplies: time 660, limit 0.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_Invalidate(uint8_t control, uint16_t parameter, uint32_t length,
                                     const uint8_t* data, uint16_t* status);

/**
 * Rehabilitates the current application.
 * Code 0x8B (139); the library supplies: time 660, limit 0.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_Rehabilitate(uint8_t control, uint16_t parameter, uint32_t length,
                                       const uint8_t* data, uint16_t* status);

/**
 * Selects a file by identifier.
 * Code 0x8C (140); the library supplies: time 660.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_SelectFile(uint8_t control, uint16_t parameter, uint32_t length,
                                     const uint8_t* data, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Reads a binary file; one data byte goes with it.
 * Code 0x8D (141); the library supplies: length 1, time 660.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  data       (const uint8_t*) the one data byte.
 * @param[in]  limit      (uint16_t) capacity of reply in bytes; a longer
 *                        answer is refused with CV_E_LENGTH.
 * @param[out] reply      (uint8_t*) receives the answer data, at most limit
 *                        bytes; may be null when limit is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_ReadBinary(uint8_t control, uint16_t parameter, const uint8_t* data,
                                     uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Updates a binary file.
 * Code 0x8E (142); the library supplies: time 660, limit 0.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_UpdateBinary(uint8_t control, uint16_t parameter, uint32_t length,
                                       const uint8_t* data, uint16_t* status);

/**
 * Writes (ORs into) a binary file.
 * Code 0x8F (143); the library supplies: time 660, limit 0.
 * @param[in]  control    (uint8_t) control byte; low four bits: security
 *                        module slot (from 0), 15 for none.
 * @param[in]  parameter  (uint16_t) P1 (high byte) and P2 (low byte).
 * @param[in]  length     (uint32_t) number of data bytes, at most CV_MAX_DATA
 *                        (more: CV_E_LENGTH, nothing sent).
 * @param[in]  data       (const uint8_t*) length data bytes; not read when
 *                        length is 0.
 * @param[out] status     (uint16_t*) receives the reader's status word.
 * @return 0 when the reader answered (the status word tells its verdict), or a
 *         negative CV_E_* code.
 */
CV_API int32_t CV_CALYPSO_WriteBinary(uint8_t control, uint16_t parameter, uint32_t length,
                                      const uint8_t* data, uint16_t* status);

#ifdef __cplusplus
}
#endif

#endif /* WCE_CORVANE_H */
