/*
 * WCE_Corvane - host library for a contactless card reader module.
 *
 * Every reader command is one framed, checked and scrambled command/answer
 * exchange with the reader module (CVTL_Transceive). The library exports one
 * function per reader command; each fixes what the command never varies
 * (command code, control byte, reply time, reply limit, sometimes the
 * parameter or the data length), passes the caller's arguments through
 * unchanged, and returns the exchange's result untouched. PASSED THROUGH
 * below says once what those arguments mean and what comes back; each
 * export's comment says which values the library supplies and only what
 * differs for its command, with the values that the library's own callers
 * (the demo, the card operations, the tools) send. An argument called "the
 * reader's own" means what the reader's firmware makes of it: the library
 * neither reads, checks nor changes it.
 *
 * RESULT CODES
 *   Every export returns a signed 32-bit library result code. Zero or
 *   positive is success; for exchanges that return data it is the number of
 *   answer data bytes. Negative values are errors, each named CV_E_* below
 *   beside its text (the text CV_Get_ErrorText() returns):
 *     -100 to -118  the link and the session; every reader command can
 *                   return the frame exchange's codes -101 to -105, -111 to
 *                   -113, -115 and -116;
 *     -1 to -14     the Calypso card operations, and CV_E_NULL_OUTPUT (-9)
 *                   of every export (NULL POINTERS);
 *     -200 to -213  the firmware tools.
 *   Reserved: -106, -107, -109 and -110 are never returned, and neither is
 *   any other code of these ranges that has no CV_E_* name below; they are
 *   kept for later codes of the same family. CV_Get_ErrorText() calls them
 *   "unknown result code". Treat every negative result as a failure.
 *   A card or reader refusal is not an error of the export: the result is
 *   then zero or positive and the status word tells.
 *
 * STATUS WORDS
 *   Every reader command writes the reader's 16-bit status word through its
 *   last pointer argument (give one always: a null one is refused with
 *   CV_E_NULL_OUTPUT, and nothing is sent). It is written as soon as an
 *   answer header arrives, so after a later failure it holds that header's
 *   word; a failure before any answer (a request too long, a write error, no
 *   answer) leaves it as it was. Card status words pass through unchanged.
 *   The general words, named CV_SW_* below:
 *     CV_SW_OK 0x9000         success of the Calypso and ISO 7816 commands;
 *     CV_SW_NONE 0x0000       success of the MIFARE, FeliCa and ISO 15693
 *                             commands; also what a command allowed to go
 *                             unanswered (CV_Stop_Reader, CV_Reset_Reader,
 *                             control bit 0x20) writes when the reader stays
 *                             silent;
 *     CV_SW_NO_CARD 0x6400,   from a discovery or a card command: no card
 *     CV_SW_CARD_MUTE 0x6581  answered in the field, or the card stopped
 *                             answering; read both as "no card";
 *     CV_SW_NO_REPEAT 0x0103  the reader cannot send its last answer again;
 *                             the frame exchange then returns the error that
 *                             made it ask, and this word stays.
 *   Sections of card helpers that refuse arguments or replies themselves name
 *   the words they write. CV_Get_StatusText() gives the name, meaning and
 *   hint of these words and of the other words the reader and cards answer
 *   with (the MIFARE status bytes, the common ISO/IEC 7816-4 words).
 *
 * SESSION
 *   The library keeps one session per process. Open it with
 *   CV_Init_Library() before any reader command and close it with
 *   CV_Exit_Library(). Without an open session every reader command returns
 *   CV_E_NOT_OPEN and sends nothing (a request over CV_MAX_DATA bytes is
 *   still CV_E_LENGTH).
 *   - CV_Init_Library() on an open session closes that session's port first
 *     and then opens the session anew, as CV_Exit_Library() followed by
 *     CV_Init_Library() would: the host side is at 115200 baud again and both
 *     keystreams are new. A failed CV_Init_Library() leaves no session open.
 *   - The frame exchange's failures (-101 to -105, -111, -112) close nothing
 *     and leave the link in step: the command may simply be sent again.
 *   - CV_E_PORT means that the line itself failed: the device went away (a
 *     USB adapter pulled, the far end of a pseudo-terminal closed) or the
 *     system refused the transfer. The session stays open but its line may
 *     be dead: call CV_Exit_Library() and then CV_Init_Library() before the
 *     next command; that opens the device anew and keys the link afresh.
 *   - When CV_Set_DeviceID() fails after selecting the device (any result
 *     but 0 and CV_E_DEVICE_INDEX), the new device is selected with the
 *     keystream of the one before: scrambled commands fail until a
 *     CV_Set_DeviceID() or CV_Init_Library() succeeds.
 *   - Unloading the library does not close the port: call CV_Exit_Library()
 *     first.
 *   - The remembered FeliCa card (CV_SCARD_Discover) outlives sessions.
 *
 * ONE CALLER AT A TIME
 *   The session (the open port, one frame buffer, the link keystreams, the
 *   remembered FeliCa card) and the card helpers' state are process-wide:
 *   one thread at a time may use them. Nothing waits for them, but a second
 *   thread is refused instead of being let in: every export that talks to
 *   the reader or uses that state (the reader commands and CVTL_Transceive,
 *   CV_Init_Library, CV_Exit_Library, CV_Set_DeviceID, CV_Change_HostBaud,
 *   the Calypso opening, the MIFARE and FeliCa helpers, CV_TOOL_GetProductStr,
 *   CV_TOOL_GetFirmwareStr, CV_TOOL_LoadFirmware) holds the library from
 *   its start to its return, and one of them entered on another thread
 *   meanwhile returns CV_E_BUSY at once: nothing is sent, nothing written
 *   (the status word neither), and the work under way goes on undisturbed.
 *   Only the checks of NULL POINTERS come before it. The thread that holds
 *   the library may enter these exports itself (a card helper its commands,
 *   a progress window's function during a load). CV_E_BUSY tells that the
 *   program has two threads at the reader: one of them should wait for the
 *   other, and may then make its call again. The other exports hold nothing:
 *   those that read what the session keeps (CV_Get_PortDiagnostic,
 *   CV_Get_LinkRoundTrip, CVDL_GetDeviceNUM, CVDL_GetDeviceID) or what it
 *   opens (CV_Set_PortDevice) belong to the thread that uses the session as
 *   well.
 *
 * BUFFERS
 *   The caller owns every buffer; the library never hands out memory to free.
 *   A request data buffer holds exactly length bytes; the library reads no
 *   byte beyond them (only a firmware block, command code 0, carries its
 *   block counter in the byte after the data). Data is read, never written.
 *   At most CV_MAX_DATA data bytes go in one request; more is refused with
 *   CV_E_LENGTH and nothing is sent. A reply buffer must hold the reply
 *   limit that the export passes (given below for each export); an answer
 *   longer than the limit is refused with CV_E_LENGTH, and the library never
 *   writes past it. After a damaged answer the reply buffer may hold some of
 *   its data.
 *
 * NULL POINTERS
 *   No export reads from or writes through a null pointer. A null pointer
 *   that a call needs is refused before anything else is looked at (the
 *   session too: the result is the same with none open), with nothing sent
 *   and nothing written:
 *   - request data: a null data pointer with a length above 0, and a null
 *     mask of CV_ISO15693_Inventory; the MIFARE helpers' serial (when they
 *     select), record, data, values and operations: CV_E_LENGTH;
 *   - then outputs: a null reply buffer for a limit above 0, a null status
 *     pointer (of every export that takes one), the MIFARE helpers' record,
 *     entries and results, the Calypso opening's outputs, the text of
 *     CV_TOOL_GetProductStr and CV_TOOL_GetFirmwareStr: CV_E_NULL_OUTPUT.
 *   Otherwise, as their sections tell: the FeliCa helpers refuse a null
 *   buffer with result 0 and status CV_SW_FELICA_ARGUMENTS;
 *   CVSL_CALYPSO_GetCardProperty reads a null input as none and refuses a
 *   null output with CV_E_PROPERTY_OUTPUT; the texts of CV_Get_PortDiagnostic,
 *   CV_Get_TraceProblem, CV_Get_DeviceFolder, CV_Get_DeviceLink and
 *   CV_Get_DeviceProblem take a
 *   null buffer as one of size 0 (only the length comes back), and a null
 *   device name is CV_E_DEVICE_NAME there (for CV_Set_PortDevice it removes
 *   the entry); the firmware tools take a null file name as one that cannot
 *   be opened (CV_E_FILE_OPEN) or created (CV_E_FILE_CREATE); the progress
 *   windows refuse a null function or window with a null window or 0.
 *
 * PASSED THROUGH
 *   The exports of the reader commands (the sections from "Reader system
 *   commands" to "Calypso commands") hand every argument they take to the
 *   frame exchange as the caller gave it: the library keeps no copy and
 *   reads, checks or changes none of them, but for the length check below
 *   and the few rules an export's comment names ("length = ...", "time =
 *   ..."). What an export does not take, it supplies: "Code 0x10 (16); the
 *   library supplies: control 0, no data, time 2, limit 2" is the command
 *   code and the fixed values, "no data" a length of 0, "nothing: every
 *   argument is the caller's" an export that takes them all. An argument
 *   of these names means, unless the export's comment says more:
 *     control    (uint8_t) the frame's control byte, the reader's own but
 *                for bit 0x20: with it set the reader may stay silent, and
 *                the result is then 0 with status word CV_SW_NONE. The
 *                security module, FeliCa crypto-module and Calypso commands
 *                take their module's slot in the low four bits (from 0, 15
 *                for none).
 *     parameter  (uint16_t) the command parameter, the reader's own.
 *     length     (uint32_t) the number of request data bytes, at most
 *                CV_MAX_DATA; more is refused with CV_E_LENGTH, and nothing
 *                is sent.
 *     data       (const uint8_t*) the request data: as many bytes as the
 *                length says, the caller's or the one the library supplies
 *                (BUFFERS); not read when it is 0. Null with a length above
 *                0 is refused with CV_E_LENGTH, and nothing is sent.
 *     time       (uint16_t) the reply time for the answer header, in units
 *                of 10 ms (TIMING).
 *     limit      (uint16_t) the capacity of reply in bytes; a longer answer
 *                is refused with CV_E_LENGTH.
 *     reply      (uint8_t*) receives the answer data, at most limit bytes:
 *                the caller's limit, or the one the library supplies, which
 *                the export's comment gives as "at least N bytes"; may be
 *                null when the limit is 0, else null is refused with
 *                CV_E_NULL_OUTPUT, and nothing is sent.
 *     status     (uint16_t*) receives the reader's status word (STATUS
 *                WORDS); give one always: null is refused with
 *                CV_E_NULL_OUTPUT, and nothing is sent.
 *   The result is the frame exchange's: the number of answer data bytes
 *   for a command that has a reply, 0 for one without when the reader
 *   answered (the status word tells its verdict), and a negative CV_E_*
 *   code when the exchange failed.
 *
 * TIMING
 *   A reply time ("time" below) is in units of 10 ms: how long the reader
 *   has to start its answer. The answer is read in three parts, each with a
 *   deadline of its own counted from the start of that read (the header's
 *   from the moment the request's last byte can have left the line, when
 *   that is later: the write's start plus its bytes at ten bit times each
 *   at the host's rate, 544 ms for a 522-byte firmware block at 9600 baud,
 *   whatever the line says of its transmit queue), in ms:
 *                   serial line                   USB
 *     header        300 + 10 x time + 7 / f       10 x time
 *     data          310 + n / f                   10 + n / 10
 *     trailer       310 + 3 / f                   10
 *   for n data bytes, f = 10 at 115200 baud and baud / 12800 + 1 after
 *   CV_Change_HostBaud(), the divisions rounded down (so the header's and
 *   trailer's byte times are 0 at 115200 baud). The 300 ms of a serial line
 *   are a fixed margin for the transfer and the line's own delays. Before the reads the request is written (serial: at
 *   most 100 ms + 1 ms per byte, then until it has left the line; USB: at
 *   most 100 ms, then a fixed 5 ms pause).
 *   A reader that stays silent ends the exchange at the header deadline:
 *   CV_E_NO_ANSWER after 300 ms + 10 ms x time on a serial line (0 and
 *   CV_SW_NONE for a command allowed to go unanswered). A damaged answer (a
 *   short header, data or trailer, a wrong check byte, a length over the
 *   limit) to a command of code 14 and above is asked for again, at most
 *   twice; before each repeat request the library waits until the line is
 *   quiet (it looks every 10 ms until no more bytes arrive, at most 1 s),
 *   then sends the request with reply time 1. The worst case of one
 *   exchange on a serial line at 115200 baud, besides the writes, is thus
 *     920 ms + 10 ms x time + n / 10 ms        for the request itself, and
 *     up to 1930 ms + n / 10 ms for each of the two repeat requests,
 *   so a Calypso command (time 660) with a 256-byte answer can block for
 *   about 11.5 s, and a discovery at time 10 that nobody answers returns
 *   after 400 ms. On USB the same is 20 ms + 10 ms x time + n / 10 ms, and
 *   up to 1030 ms + n / 10 ms per repeat.
 *   A network link (NETWORK) adds its round trip to each header deadline.
 *   The library's other fixed waits: opening a SER port (101 to 109) pauses
 *   100 ms after setting the line up. Nothing else in the link sleeps; the
 *   card operations and tools that wait say so in their sections.
 *
 * DEVICES
 *   Port numbers: 0 USB; 1-9 "COM1:".."COM9:"; 10-100 "\\.\COM10:"..
 *   "\\.\COM100:"; 101-109 "SER1:".."SER9:". Names resolve through the
 *   device directory $CORVANE_DEVICES (default /etc/corvane/devices): an
 *   entry COM9, SER1 or USB0 there is a symbolic link to a tty. A COMn with
 *   no entry falls back to /dev/ttyS(n-1). USB devices are the entries
 *   USB0, USB1, ... up to the first one missing.
 *   CV_Set_PortDevice() makes an entry of the program's own in front of the
 *   folder: a serial port number then opens a tty path ("/dev/ttyUSB0",
 *   "/dev/pts/3"), a network address (NETWORK below) or another entry of
 *   the folder ("USB3") instead. A folder entry that is a file holding a
 *   network address on one line (echo rfc2217://gate3:4000 > .../SER3)
 *   opens that address.
 *   CV_Get_DeviceFolder() tells which folder the library looks in and where
 *   that came from; CV_Get_DeviceLink() and CV_Get_DeviceProblem() tell of
 *   one entry where it leads and what keeps it from opening, as a program
 *   that lists the folder shows them (`corvane list`).
 *
 * NETWORK
 *   A reader attached to another host is reached over TCP, as ser2net and
 *   other serial servers offer it: a serial port number whose entry names
 *     rfc2217://HOST:PORT   Telnet with the COM port option (RFC 2217): the
 *                           server's line is set to 115200 8N1 at the open
 *                           and follows CV_Change_HostBaud(); ser2net's
 *                           accepter "telnet(rfc2217),tcp,PORT";
 *     tcp://HOST:PORT       raw bytes, no line control (ser2net's accepter
 *                           "tcp,PORT"); CV_Change_HostBaud() is refused;
 *   opens a network link. HOST is a name, resolved once at the open, an
 *   IPv4 address or an IPv6 address in brackets ("rfc2217://[::1]:4000").
 *   The exchange's deadlines are those of a serial line (TIMING) with the
 *   network's round trip added once to each answer's header: the round trip
 *   is measured at the open (the answer to a purge of the server's buffers
 *   over RFC 2217, the connection itself over tcp://), at most 1 s, and
 *   told by CV_Get_LinkRoundTrip() and the port diagnostic. Over RFC 2217
 *   the open waits for the server's answers to the line settings for that
 *   second at most; a server that refuses the COM port option, binary
 *   transmission or 8N1 at 115200 fails the open (CV_E_PORT_OPEN), one that
 *   never answers is taken at its word and the exchange then tells
 *   (CV_E_NO_ANSWER at the deadline).
 *   A refused connection, a host not found and no connection within 3 s
 *   give CV_E_PORT_OPEN within 5 s, the diagnostic naming host, port and
 *   the system's reason. A server that hangs up, even in the middle of an
 *   answer, gives CV_E_PORT at once, and so does every later command until
 *   CV_Exit_Library() and CV_Init_Library() open the session again; the
 *   process never gets SIGPIPE.
 *   SAFETY: RFC 2217 and raw TCP have neither authentication nor
 *   encryption: anyone who reaches the server's port drives the reader, and
 *   keys sent to the reader (CV_MFCRYPTO_LoadKey and the like) cross the
 *   network in the clear but for the link keystream, which is no
 *   encryption. Bind the server to localhost and reach it through an SSH
 *   tunnel (ssh -L 4000:localhost:4000 host), or keep it on a private
 *   network. The library never listens; it only connects.
 *
 * DEBUGGING
 *   After CV_Init_Library() fails, CV_Get_PortDiagnostic() tells in one line
 *   which device it tried, where the name led and why the port did not
 *   open (no device folder, no entry, a dangling link, not a terminal,
 *   permission denied, busy and who holds it, a COMn fallen back to its
 *   /dev/ttyS): the result code stays CV_E_PORT_OPEN whatever the cause.
 *   With the environment variable CORVANE_TRACE set when CV_Init_Library()
 *   runs, the library writes every request and answer, unscrambled, one
 *   line each, to that file (created afresh; "-" for standard error); the
 *   lines read as those of corvane-sim --trace:
 *     "     0.004 SER1 host> CV_Get_SysInfo ctl=00 param=0004 len=0 clear | 02 00 01 ..."
 *     "     0.006 SER1 <rdr CV_Get_SysInfo status=9000 len=4 | 02 00 00 90 ..."
 *   seconds since the trace began on a monotonic clock, the port, the
 *   direction, the command's name and its fields, then the frame's bytes.
 *   An answer that failed adds "error=CODE (text)" and shows what arrived;
 *   a request that did not go out whole is a "host>" line with its error.
 *   The data of key-loading commands (CV_MFCRYPTO_LoadKey,
 *   CV_FeliCRYPTO_LoadKey, CV_DESFire_LoadKey) and their check byte show as
 *   00 ("key hidden"). The same file stays in use while the variable names
 *   it; unset, the trace ends at the next CV_Init_Library(). A file that
 *   cannot be created gives no trace. A trace that cannot be written (a file
 *   that cannot be created, a full disk) stops at the first failed write
 *   and says so once, on standard error, with the file and the system's
 *   reason ("corvane: trace /dev/full: No space left on device; no more
 *   frames are traced"); CV_Get_TraceProblem() tells the same to the
 *   program, so that it can report the trace as failed. Without the
 *   variable the trace costs nothing; with it, nothing is allocated per
 *   exchange.
 *   A name ending in ".pcapng" (in any case) makes the trace a capture for
 *   Wireshark and tshark instead (tools/wireshark/corvane.lua reads it;
 *   corvane-sim --trace FILE.pcapng writes the same from the reader's
 *   side): one packet
 *   per request and per answer, link type USER0 (147), the section block
 *   naming the program and an interface block per port, timestamps in
 *   nanoseconds of real time: the wall clock read when the trace starts
 *   plus the monotonic time since, so that the order and spacing of the
 *   packets are exact whatever the wall clock does. Each packet is a 44-byte header of
 *   this library's (version 1, direction 0 request / 1 answer, pass 0-2,
 *   flags 0x01 scrambled on the line, 0x02 damaged, 0x04 key bytes zeroed,
 *   0x08 no answer, 0x10 not sent whole, 0x20 written by the reader's side,
 *   0x40 line bytes that made no frame; the command code; the library's
 *   result of the pass as a signed 32-bit number, high byte first; the
 *   port name, NUL-padded, in 32 bytes) followed by the frame's clear bytes,
 *   of an answer those that arrived.
 *
 * VERSION
 *   CV_VERSION_MAJOR, CV_VERSION_MINOR and CV_VERSION_PATCH name the release
 *   this header belongs to; the shared object carries the same version in
 *   its file name (libWCE_Corvane.so.0.1.0 for 0.1.0) and returns it as text
 *   from CV_Get_VersionText(), so a program can tell which library it runs
 *   with. Releases 0.x keep the soname libWCE_Corvane.so.0.
 *
 * BUILDING AGAINST IT
 *   pkg-config:  cc prog.c $(pkg-config --cflags --libs wce_corvane)
 *   CMake:       find_package(WCE_Corvane 0.1 REQUIRED)
 *                target_link_libraries(prog PRIVATE WCE_Corvane::WCE_Corvane)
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

/* The release of this header and of the library: the build reads it from
   these three lines. */
/* clang-format off */
#define CV_VERSION_MAJOR 0
#define CV_VERSION_MINOR 1
#define CV_VERSION_PATCH 0
/* clang-format on */

/* Library result codes; each comment is the code's text. */

/* The link and the session; -106, -107, -109 and -110 are reserved. */
/* clang-format off */
#define CV_E_PORT_OPEN (-100)    /* opening the port failed */
#define CV_E_NO_ANSWER (-101)    /* no answer from the reader before the deadline */
#define CV_E_LENGTH (-102)       /* request data missing or over 512 bytes, or answer over the reply limit */
#define CV_E_CHECK (-103)        /* answer check byte mismatch */
#define CV_E_WRITE_SHORT (-104)  /* the port wrote fewer bytes than the frame holds */
#define CV_E_HEADER (-105)       /* answer header incomplete */
#define CV_E_BAUD (-108)         /* changing the host baud rate failed */
#define CV_E_DATA (-111)         /* answer data incomplete */
#define CV_E_TRAILER (-112)      /* answer trailer incomplete */
#define CV_E_PORT (-113)         /* the port reported an error on a write or a read */
#define CV_E_DEVICE_INDEX (-114) /* USB device index not below the device count */
#define CV_E_NOT_OPEN (-115)     /* no session is open: call CV_Init_Library first */
#define CV_E_KEYSTREAM (-116)    /* the link keystream could not be created */
#define CV_E_DEVICE_NAME (-117)  /* not a serial port number, or not a device path or entry name */
#define CV_E_BUSY (-118)         /* another thread of the program is in an exchange with the reader: one at a time */
/* clang-format on */

/* The Calypso card operations. */
/* clang-format off */
#define CV_E_PROPERTY_INPUT (-1)  /* card property: neither input is recognised */
#define CV_E_PROPERTY_OUTPUT (-2) /* card property: an output argument is missing */
#define CV_E_CARD_TYPE (-5)       /* discovery reply with an unknown card type code */
#define CV_E_TIME_BUDGET (-6)     /* time budget used up without an accepted card */
#define CV_E_BUDGET_RANGE (-7)    /* time budget, pause or their relation out of range */
#define CV_E_NOT_ISO14443_4 (-8)  /* the card cannot take ISO/IEC 14443-4 commands */
#define CV_E_DISCOVERY (-13)      /* the discovery exchange failed */
#define CV_E_SELECTION (-14)      /* a selection exchange failed */
/* clang-format on */

/* The firmware tools. */
/* clang-format off */
#define CV_E_FILE_OPEN (-200)     /* the firmware file cannot be opened */
#define CV_E_IMAGE_SIZE (-201)    /* no image size argument was given */
#define CV_E_RECORD_RANGE (-202)  /* a data record ends beyond the image size */
#define CV_E_NO_END_RECORD (-203) /* the firmware file ended without an end record */
#define CV_E_LOAD_F4 (-204)       /* the reader refused the firmware load (status word 0x00F4) */
#define CV_E_LOAD_F1 (-205)       /* the reader refused the firmware load (status word 0x00F1) */
#define CV_E_LOAD_STATUS (-206)   /* the reader refused the firmware load (another status word) */
#define CV_E_READER_KIND (-208)   /* the reader is of a kind the firmware loader does not know */
#define CV_E_FILE_CREATE (-210)   /* the binary firmware file cannot be created */
/* clang-format on */

/* The reader's general status words (STATUS WORDS above). */
/* clang-format off */
#define CV_SW_NONE 0x0000      /* MIFARE, FeliCa and ISO 15693 success; a reader allowed to stay silent did */
#define CV_SW_OK 0x9000        /* Calypso and ISO 7816 success */
#define CV_SW_NO_CARD 0x6400   /* no card answered in the field */
#define CV_SW_CARD_MUTE 0x6581 /* the card stopped answering; read as no card too */
#define CV_SW_NO_REPEAT 0x0103 /* the reader cannot send its last answer again */
/* clang-format on */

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
 * @return 0 when open; CV_E_PORT_OPEN when the port did not open, also when
 *         a serial line refused one of its settings (queue sizes, 115200 8N1
 *         with RTS off, time-outs, event mask: it is closed again), and when
 *         one USB device could not be opened or set up (one held by another
 *         program, for one): the devices opened before it are closed again,
 *         so that a later call succeeds once the device is free;
 *         otherwise what the serial number request returned (a negative
 *         code, or the positive byte count when it was not 4); the port is
 *         closed again.
 */
CV_API int32_t CV_Init_Library(int32_t port, int32_t unused);

/**
 * Closes the port. The keystreams stay until the next initialisation.
 * The result depends on the kind of link that was opened last:
 * @return serial link: 1 when the port was closed, 0 when no port was open
 *         (also when the platform refused to close it).
 *         network link (NETWORK): 1 when the connection was closed, also
 *         after the server hung up.
 *         USB link: 0 when every device was closed (also when none was
 *         open); CV_E_PORT when a device failed to close (all are closed
 *         and the device count is 0 all the same).
 *         Before any CV_Init_Library: 0.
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
 * is a reader command). The serial read deadlines follow the new rate
 * (TIMING). Over rfc2217:// the server's line is set (NETWORK): its answer
 * must name the rate asked for, within 300 ms and the round trip.
 * @param[in] baud  the host's new line rate in baud, e.g. 57600.
 * @return 0, or CV_E_BAUD when refused: by the line, by an RFC 2217 server
 *         (no answer, or another rate in it; a rate of 0 is never sent),
 *         always on USB and over tcp://.
 */
CV_API int32_t CV_Change_HostBaud(uint32_t baud);

/* ---------------------------------------------------------------------------
 * Frame exchange
 * ------------------------------------------------------------------------- */

/**
 * One command/answer exchange with the reader. Every other reader command
 * ends here. Damaged answers to codes of 14 and above are asked for again,
 * at most twice; TIMING above says how long it can take.
 * @param[in]  control    control byte; bit 0x20: the reader may stay silent.
 * @param[in]  code       command code: an export's code (below) to send that
 *                        command; code 1 travels unscrambled. Code 14 is
 *                        the exchange's own repeat request.
 * @param[in]  parameter  command parameter.
 * @param[in]  length     data bytes, at most CV_MAX_DATA (else CV_E_LENGTH,
 *                        nothing sent).
 * @param[in]  data       length bytes; not read when length is 0 (null with
 *                        a length above 0: CV_E_LENGTH, nothing sent). For
 *                        code 0 (a firmware block) the byte after them is read too:
 *                        it travels as the frame's sequence byte.
 * @param[in]  time       reply time for the answer header, units of 10 ms.
 * @param[in]  limit      capacity of reply in bytes.
 * @param[out] reply      answer data; may be null when limit is 0 (null with
 *                        a limit above 0: CV_E_NULL_OUTPUT, nothing sent).
 * @param[out] status     the reader's status word; CV_SW_NONE when a silent
 *                        reader was allowed to stay silent (null:
 *                        CV_E_NULL_OUTPUT, nothing sent).
 * @return the number of answer data bytes, or a negative CV_E_* code.
 */
CV_API int32_t CVTL_Transceive(uint8_t control, uint8_t code, uint16_t parameter, uint32_t length, const uint8_t* data,
                               uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/* ---------------------------------------------------------------------------
 * USB device accessors
 * ------------------------------------------------------------------------- */

/**
 * Stores the low 8 bits of value as the RTS delay; returns value unchanged.
 * Write-only: nothing reads the stored delay, so it changes nothing on the
 * line (kept for programs written for the hand-held).
 */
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
 *         zero and positive results, the error's text for every CV_E_* code
 *         (the comment beside its #define above), "unknown result code" for
 *         any other negative value, reserved codes included.
 */
CV_API const char* CV_Get_ErrorText(int32_t code);

/* The parts of a status word that CV_Get_StatusText tells. */
/* clang-format off */
#define CV_STATUS_NAME 0 /* its name: "CV_SW_OK", "SW_WRONG_LENGTH", "SW_MIFARE_ACCESS_DENIED" */
#define CV_STATUS_TEXT 1 /* what it means: for the CV_SW_* words, the comment beside their #define */
#define CV_STATUS_HINT 2 /* what to do about it, where something helps */
/* clang-format on */

/**
 * The name, meaning or hint of a status word, for messages and logs: the
 * general words and the helpers' own (CV_SW_*), the status bytes the reader
 * answers its MIFARE commands with (0x00C1 to 0x00C8, named SW_MIFARE_*),
 * and the common ISO/IEC 7816-4 words of cards and the reader (0x6700
 * SW_WRONG_LENGTH, 0x6982 SW_SECURITY_STATUS, 0x6A82 SW_FILE_NOT_FOUND,
 * 0x6D00 SW_INSTRUCTION_NOT_SUPPORTED, ...; 0x61xx, 0x63Cx, 0x6Cxx and
 * 0x6Fxx by their high bits, 0x6F01 to 0x6FFF being an ISO 15693 tag's error
 * code). A MIFARE block helper's entry byte is the low byte of such a word.
 * @param[in] status  (uint16_t) a status word as a command wrote it.
 * @param[in] part    (uint32_t) CV_STATUS_NAME, CV_STATUS_TEXT or
 *                    CV_STATUS_HINT.
 * @return a static text, never null and never to be freed; "" for a word
 *         the library has no name for, for a word without a hint, and for
 *         any other part.
 */
CV_API const char* CV_Get_StatusText(uint16_t status, uint32_t part);

/* ---------------------------------------------------------------------------
 * Version
 * ------------------------------------------------------------------------- */

/**
 * The version of the library that is loaded, as text: "MAJOR.MINOR.PATCH"
 * ("0.1.0"), the same numbers as the CV_VERSION_* macros of the header it
 * was built with. A program built against another header may compare the
 * two. Needs no session and talks to no reader.
 * @return a static NUL-terminated text, never null and never to be freed.
 */
CV_API const char* CV_Get_VersionText(void);

/* ---------------------------------------------------------------------------
 * Port diagnostics, devices by path and the device folder
 * Why the last open failed, why the frame trace stopped, ports that open a
 * path given by the program, and the device folder with its entries as the
 * library sees them (DEVICES, DEBUGGING). None of these needs a session or
 * talks to a reader.
 * ------------------------------------------------------------------------- */

/**
 * One line about the last port open of CV_Init_Library(): the device, where
 * its name led and why it did not open, e.g.
 *   "SER2: /home/ana/corvane-devices/SER2 → /dev/ttyUSB0: Permission denied (add the user to the group dialout)"
 *   "SER2: no entry SER2 in /tmp/d (from CORVANE_DEVICES; it has SER1, USB0)"
 *   "COM3: no entry COM3 in /tmp/d (from CORVANE_DEVICES); fell back to /dev/ttyS2: No such file or directory"
 *   "SER1: /tmp/d/SER1 → /dev/pts/3: busy: held by PID 4242 (corvane)"
 *   "/dev/pts/9: No such file or directory"
 *   "COM3: /tmp/d/COM3 → /dev/null: not a terminal (a character device of the class mem, 1:3)"
 * after an open that succeeded "SER1: /tmp/d/SER1 → /dev/pts/3: opened", and
 * when the port opened but CV_Init_Library() failed after all, what failed:
 *   "SER1: /tmp/d/SER1 → /dev/pts/3: the port opened, but the reader did not answer its serial-number question"
 * (or "...but the reader's serial-number answer had 2 bytes instead of 4").
 * For a network link (NETWORK) it names the address, the host and the port:
 *   "rfc2217://127.0.0.1:1: 127.0.0.1 port 1: cannot connect (Connection refused)"
 *   "SER3: /tmp/d/SER3 → tcp://gate3:4000: gate3 port 4000: opened, round trip 0.4 ms"
 * (with no reader answering: "...: the port opened, round trip 0.4 ms, but the
 * reader did not answer its serial-number question"), and after the server
 * hung up, why the line failed:
 *   "rfc2217://gate3:4000: the line to gate3 port 4000 failed: the server closed the connection"
 * After CV_Set_PortDevice() refused a network address it tells why:
 *   "tcp://gate3: no port number (rfc2217://HOST:PORT or tcp://HOST:PORT)".
 * UTF-8 text ("→"), no line end, paths in full. Empty before the first
 * CV_Init_Library().
 * @param[out] text  receives the text and a terminating zero, cut to
 *                   size - 1 bytes (never inside a character); may be null
 *                   when size is 0.
 * @param[in]  size  capacity of text in bytes; 256 holds nearly every text.
 * @return the length of the whole text in bytes, without the zero: a
 *         result of size or more means that the text was cut.
 */
CV_API int32_t CV_Get_PortDiagnostic(char* text, uint32_t size);

/**
 * What kept the frame trace of CORVANE_TRACE from being written (DEBUGGING):
 * the file and the system's reason, e.g.
 *   "/var/log/frames.txt: No space left on device"
 *   "/no/such/folder/frames.pcapng: No such file or directory"
 * The text is empty while the trace has written every frame, without a
 * trace, and again when a new trace starts (another file named). A program
 * that was asked for a trace treats a text here as its failure: the frames
 * after the failed write are missing. UTF-8 text, no line end.
 * @param[out] text  receives the text and a terminating zero, cut to
 *                   size - 1 bytes (never inside a character); may be null
 *                   (only the length comes back).
 * @param[in]  size  capacity of text in bytes.
 * @return the length of the whole text in bytes, without the zero: 0 when
 *         there is nothing to tell.
 */
CV_API int32_t CV_Get_TraceProblem(char* text, uint32_t size);

/**
 * Makes a device entry of the program's own for a serial port number: the
 * next CV_Init_Library(port) opens device instead of the port's entry in
 * the device folder (and a COMn no longer falls back to /dev/ttyS). The
 * entry lasts until it is changed or removed, or the library is unloaded;
 * traces and diagnostics name the port by device.
 * @param[in] port    serial port number, 1-109 (see DEVICES); USB (0) has
 *                    none.
 * @param[in] device  a tty path, any text with a '/' (used as it is, e.g.
 *                    "/dev/ttyUSB0", "/dev/pts/3"), a network address
 *                    "rfc2217://HOST:PORT" or "tcp://HOST:PORT" (NETWORK),
 *                    or the name of another entry of the device folder
 *                    ("USB3", "SER2"); null or "" removes the entry, so that
 *                    the folder counts again.
 * @return 0, or CV_E_DEVICE_NAME for a port number that is not serial, a
 *         device that is none of these (longer than 4095 bytes, a name that
 *         is not letters then a number, a text SCHEME://... that is not a
 *         network address of the two forms: CV_Get_PortDiagnostic() then
 *         tells why); nothing changes then.
 */
CV_API int32_t CV_Set_PortDevice(int32_t port, const char* device);

/**
 * The network round trip of the open session's link, as measured when it
 * opened (NETWORK): the answer to a purge over RFC 2217, the connection
 * over tcp://; at most 1000000 (1 s, also when the server never answered).
 * The exchange adds it once to each answer's header deadline.
 * @return the round trip in microseconds; 0 for a serial or USB link;
 *         CV_E_NOT_OPEN when no session is open.
 */
CV_API int32_t CV_Get_LinkRoundTrip(void);

/* Where the device folder came from (CV_Get_DeviceFolder). */
/* clang-format off */
#define CV_FOLDER_DEFAULT 0     /* /etc/corvane/devices: CORVANE_DEVICES is not set, or empty */
#define CV_FOLDER_ENVIRONMENT 1 /* the environment variable CORVANE_DEVICES */
/* clang-format on */

/**
 * The device folder that port names resolve through (DEVICES), as the next
 * CV_Init_Library() would look it up: $CORVANE_DEVICES when that is set and
 * not empty, else /etc/corvane/devices. The folder is not looked at: it
 * need not exist.
 * @param[out] buffer  (char*) receives the folder's path and a terminating
 *                     zero, cut to size - 1 bytes (never inside a UTF-8
 *                     character); may be null when size is 0.
 * @param[in]  size    (uint32_t) capacity of buffer in bytes.
 * @param[out] source  (uint32_t*) receives where the path came from:
 *                     CV_FOLDER_ENVIRONMENT or CV_FOLDER_DEFAULT; may be
 *                     null.
 * @return the length of the whole path in bytes, without the zero: a result
 *         of size or more means that the path was cut.
 */
CV_API int32_t CV_Get_DeviceFolder(char* buffer, uint32_t size, uint32_t* source);

/**
 * Where a device entry leads, when it is a symbolic link: its target as a
 * path (a relative target counted from the entry's folder) and, when that
 * is a link again, where the chain ends, e.g.
 *   "/dev/ttyUSB0"
 *   "/dev/serial/by-id/usb-x → /dev/ttyUSB0"
 * An entry that is a file holding a network address (NETWORK) leads on to
 * it: "rfc2217://gate3:4000", or "/srv/gate3.url → rfc2217://gate3:4000"
 * for a link to such a file.
 * The text is empty when the entry is neither a link nor such a file, or
 * does not exist. UTF-8 text ("→"), no line end.
 * @param[in]  device  (const char*) a path (any text with a '/', used as it
 *                     is), or the name of an entry of the device folder as
 *                     it is there ("SER1", "notes.txt").
 * @param[out] text    (char*) receives the text and a terminating zero, cut
 *                     to size - 1 bytes (never inside a character); may be
 *                     null when size is 0.
 * @param[in]  size    (uint32_t) capacity of text in bytes.
 * @return the length of the whole text in bytes, without the zero (a result
 *         of size or more means that the text was cut); CV_E_DEVICE_NAME
 *         when device is null, empty, "." or "..", and text is untouched.
 */
CV_API int32_t CV_Get_DeviceLink(const char* device, char* text, uint32_t size);

/**
 * What keeps a device from opening that shows without opening it, e.g.
 *   "dangling link (/dev/ttyUSB0 does not exist)"
 *   "not a terminal (a regular file)"
 *   "Permission denied (add the user to the group dialout)"
 *   "busy: held by PID 4242 (corvane)"
 *   "No such file or directory"
 * An entry holding a network address shows what is wrong with the address
 * ("no port number (rfc2217://HOST:PORT or tcp://HOST:PORT)"), never
 * whether its server answers.
 * The text is empty when nothing shows (the open itself may fail all the
 * same). A device held by this program itself shows as "busy: this program
 * has it open". UTF-8 text, no line end.
 * @param[in]  device  (const char*) a path or an entry name, as for
 *                     CV_Get_DeviceLink.
 * @param[out] text    (char*) receives the text and a terminating zero, cut
 *                     to size - 1 bytes (never inside a character); may be
 *                     null when size is 0.
 * @param[in]  size    (uint32_t) capacity of text in bytes; 256 holds nearly
 *                     every text.
 * @return the length of the whole text in bytes, without the zero (a result
 *         of size or more means that the text was cut); CV_E_DEVICE_NAME
 *         when device is null, empty, "." or "..", and text is untouched.
 */
CV_API int32_t CV_Get_DeviceProblem(const char* device, char* text, uint32_t size);

/* ---------------------------------------------------------------------------
 * Reader system commands
 * Commands to the reader module itself. CV_Get_SysInfo is the one command
 * that travels unscrambled; CV_Stop_Reader and CV_Reset_Reader are the only
 * ones that let the reader stay silent.
 * ------------------------------------------------------------------------- */

/**
 * Asks the reader for a block of system information (a clear frame).
 * Code 0x01 (1); the library supplies: control 0, no data, time 3, limit 128.
 * @param[in]  parameter  (uint16_t) information selector; those the library
 *                        reads: 4, the four serial number bytes (the session
 *                        keys the link with them); 0, on current readers 10
 *                        bytes: the serial number, the product identifier and
 *                        5 product-dependent bytes (another length marks an
 *                        older reader); 8, 8 bytes that the firmware loader
 *                        reads; 128, on current readers 16 bytes of firmware
 *                        identity.
 * @param[out] reply      (uint8_t*) receives the information bytes; at least
 *                        128 bytes.
 */
CV_API int32_t CV_Get_SysInfo(uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Sends a system value request; the answer carries no data bytes.
 * Code 0x02 (2); the library supplies: control 0, no data, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) value selector.
 */
CV_API int32_t CV_Get_SysValue(uint16_t parameter, uint16_t* status);

/**
 * Sets the reader's system modes (the firmware loader sends mode word 3).
 * Code 0x08 (8); the library supplies: control 0, no data, time 3, limit 0.
 * @param[in]  parameter  (uint16_t) mode word; the firmware loader sends 3 to
 *                        prepare a load.
 */
CV_API int32_t CV_Set_SysModes(uint16_t parameter, uint16_t* status);

/**
 * Asks the reader to stop; the reader may stay silent.
 * Code 0x09 (9); the library supplies: control 0x20 (no answer needed),
 *   parameter 0, no data, time 3, limit 0.
 * @param[out] status  (uint16_t*) CV_SW_NONE when the reader stayed silent.
 * @return 0 when the reader answered or stayed silent, or a negative CV_E_*
 *         code.
 */
CV_API int32_t CV_Stop_Reader(uint16_t* status);

/**
 * Asks the reader to reset itself; the reader may stay silent.
 * Code 0x0A (10); the library supplies: control 0x20 (no answer needed),
 *   parameter 0, no data, time 3, limit 0.
 * @param[out] status  (uint16_t*) CV_SW_NONE when the reader stayed silent.
 * @return 0 when the reader answered or stayed silent, or a negative CV_E_*
 *         code.
 */
CV_API int32_t CV_Reset_Reader(uint16_t* status);

/**
 * Sets the reader's own baud rate (the host side is CV_Change_HostBaud).
 * Code 0x0B (11); the library supplies: control 0, no data, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) baud-rate code, the reader's own numbering
 *                        of its rates; the host side keeps its rate until
 *                        CV_Change_HostBaud().
 */
CV_API int32_t CV_Set_BaudRate(uint16_t parameter, uint16_t* status);

/**
 * Sends the reader a connect request with five data bytes.
 * Code 0x0C (12); the library supplies: control 0, parameter 0, length 5, time
 *   3, limit 0.
 */
CV_API int32_t CV_Connect_Reader(const uint8_t* data, uint16_t* status);

/**
 * Sends the reader a disconnect request.
 * Code 0x0D (13); the library supplies: control 0, parameter 0, no data, time
 *   3, limit 0.
 */
CV_API int32_t CV_Disconnect_Reader(uint16_t* status);

/* RF driver settings (CV_Set_RFDriver). */
/* clang-format off */
#define CV_RF_OFF 31     /* switches the RF field off and ends an RF session */
#define CV_RF_ISO15693 8 /* prepares ISO 15693 work */
/* clang-format on */

/**
 * Sets the RF driver: CV_RF_OFF (31) switches the field off and ends an RF
 * session, CV_RF_ISO15693 (8) prepares ISO 15693 work.
 * Code 0x0F (15); the library supplies: control 0, no data, time 4, limit 0.
 * @param[in]  parameter  (uint16_t) RF driver setting: CV_RF_OFF switches the
 *                        RF field off and ends an RF session (the demo after
 *                        every scan, the Calypso opening before and between
 *                        its attempts), CV_RF_ISO15693 prepares ISO 15693 work
 *                        (the demo's ISO 15693 scan); other settings are the
 *                        reader's own.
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
 * @param[in]  parameter  (uint16_t) request kind.
 * @param[out] reply      (uint8_t*) receives the answer to request; at least 2
 *                        bytes.
 */
CV_API int32_t CV_ISO14443A_Request(uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Runs type A anticollision; the answer is four identifier bytes and their
 * check byte, as CV_MFCRYPTO_Select takes them.
 * Code 0x11 (17); the library supplies: control 0, no data, time 5, limit 5.
 * @param[out] reply  (uint8_t*) receives the identifier and its check byte; at
 *                    least 5 bytes.
 */
CV_API int32_t CV_ISO14443A_Anticollision(uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Exchanges a frame with a type A card.
 * Code 0x12 (18); the library supplies: nothing: every argument is the
 *   caller's.
 */
CV_API int32_t CV_ISO14443A_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Sets up type B operation.
 * Code 0x15 (21); the library supplies: control 0, no data, time 2, limit 0.
 */
CV_API int32_t CV_ISO14443B_Setup(uint16_t parameter, uint16_t* status);

/**
 * Sends a type B request.
 * Code 0x16 (22); the library supplies: control 0, no data, time 10, limit
 *   192.
 * @param[out] reply  (uint8_t*) receives the answer to request; at least 192
 *                    bytes.
 */
CV_API int32_t CV_ISO14443B_Request(uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Exchanges a frame with a type B card.
 * Code 0x17 (23); the library supplies: nothing: every argument is the
 *   caller's.
 */
CV_API int32_t CV_ISO14443B_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Sends a type BI APGen; with parameter bit 0x40 clear it carries one data
 * byte.
 * Code 0x1A (26); the library supplies: control 0; length = 0 when parameter
 *   bit 0x40 is set, else 1; time 2, limit 27.
 * @param[in]  parameter  (uint16_t) APGen parameter; bit 0x40 set sends no
 *                        data byte.
 * @param[in]  data       (const uint8_t*) with bit 0x40 clear: the one data
 *                        byte; not read with bit 0x40 set.
 * @param[out] reply      (uint8_t*) receives the answer; at least 27 bytes.
 */
CV_API int32_t CV_ISO14443Bi_APGen(uint16_t parameter, const uint8_t* data, uint8_t* reply, uint16_t* status);

/**
 * Sends a type BI ATTRIB with four data bytes.
 * Code 0x1B (27); the library supplies: length 4, time 2, limit 0.
 */
CV_API int32_t CV_ISO14443Bi_Attrib(uint8_t control, uint16_t parameter, const uint8_t* data, uint16_t* status);

/**
 * Exchanges a frame with a type BI card.
 * Code 0x1C (28); the library supplies: nothing: every argument is the
 *   caller's.
 */
CV_API int32_t CV_ISO14443Bi_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                        uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Sends a type BI DISC and waits.
 * Code 0x1D (29); the library supplies: no data, time 10, limit 0.
 */
CV_API int32_t CV_ISO14443Bi_DiscWait(uint8_t control, uint16_t parameter, uint16_t* status);

/**
 * Exchanges a FeliCa frame with a FeliCa card (what the FeliCa helpers use for
 * plain FeliCa commands).
 * Code 0x1E (30); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  parameter  (uint16_t) the FeliCa helpers send 100 (Request
 *                        Response, Search Service Code, Request System Code),
 *                        800 (Request Service), 2000 (Read) and 4000 (Write).
 * @param[in]  data       (const uint8_t*) the FeliCa command without its
 *                        length byte: command code, the card's IDm, then the
 *                        command's parameters.
 */
CV_API int32_t CV_ISO14443C_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Exchanges a multi-frame request with a type A or B card.
 * Code 0x1F (31); the library supplies: nothing: every argument is the
 *   caller's.
 */
CV_API int32_t CV_ISO14443AB_Multransceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                           uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/* ---------------------------------------------------------------------------
 * ISO 15693 commands
 * Vicinity tags. Callers take status word CV_SW_NONE as success.
 * ------------------------------------------------------------------------- */

/**
 * Runs an ISO 15693 inventory with a mask; exactly the mask record is sent.
 * Code 0x20 (32); the library supplies: control 0; data = the mask record;
 *   length = (first mask byte + 7) / 8 + 1 in integer division (1 to 33);
 *   time 10, limit 160.
 * @param[in]  parameter  (uint16_t) inventory flags; the demo sends 32.
 * @param[in]  mask       (const uint8_t*) mask record, never null: byte 0 the
 *                        mask length m in bits (0 to 255), then (m + 7) / 8
 *                        mask bytes ((m + 7) / 8 + 1 bytes in all).
 * @param[out] reply      (uint8_t*) receives the inventory answer; at least
 *                        160 bytes.
 */
CV_API int32_t CV_ISO15693_Inventory(uint16_t parameter, const uint8_t* mask, uint8_t* reply, uint16_t* status);

/**
 * Sets the state of the reader's ISO 15693 front end with eight data bytes.
 * Code 0x21 (33); the library supplies: control 0, length 8, time 2, limit 0.
 */
CV_API int32_t CV_ISO15693_SetICState(uint16_t parameter, const uint8_t* data, uint16_t* status);

/**
 * Exchanges a request with an ISO 15693 tag.
 * Code 0x22 (34); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  parameter  (uint16_t) the demo sends 4 with its select and block
 *                        reads.
 * @param[in]  data       (const uint8_t*) the ISO/IEC 15693 request: flags,
 *                        command code, then its parameters. The demo sends
 *                        0x23 0x25 and the tag's 8 UID bytes to select a tag,
 *                        and 0x13 0x20 and a block number to read one block of
 *                        the selected tag.
 */
CV_API int32_t CV_ISO15693_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/* ---------------------------------------------------------------------------
 * Contact card (ISO 7816) and HSP commands
 * Callers take status word CV_SW_OK as success of card commands.
 * ------------------------------------------------------------------------- */

/**
 * Powers a contact card on or off; powering on answers with the answer to
 * reset.
 * Code 0x30 (48); the library supplies: no data, time 60, limit 32.
 * @param[out] reply  (uint8_t*) receives the answer; at least 32 bytes.
 */
CV_API int32_t CV_ISO7816_OnOff(uint8_t control, uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Sets up the contact card interface.
 * Code 0x31 (49); the library supplies: no data, time 60, limit 0.
 */
CV_API int32_t CV_ISO7816_Setup(uint8_t control, uint16_t parameter, uint16_t* status);

/**
 * Exchanges a T=0 command with a contact card.
 * Code 0x32 (50); the library supplies: nothing: every argument is the
 *   caller's.
 */
CV_API int32_t CV_ISO7816T0_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Exchanges a T=1 block with a contact card.
 * Code 0x33 (51); the library supplies: nothing: every argument is the
 *   caller's.
 */
CV_API int32_t CV_ISO7816T1_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Exchanges a TE command with a contact card.
 * Code 0x34 (52); the library supplies: nothing: every argument is the
 *   caller's.
 */
CV_API int32_t CV_ISO7816TE_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Sets up the TE interface.
 * Code 0x35 (53); the library supplies: no data, time 60, limit 0.
 */
CV_API int32_t CV_ISO7816TE_Setup(uint8_t control, uint16_t parameter, uint16_t* status);

/**
 * Switches the HSP interface on or off.
 * Code 0x38 (56); the library supplies: no data, time 5, limit 32.
 * @param[out] reply  (uint8_t*) receives the answer; at least 32 bytes.
 */
CV_API int32_t CV_HSP_OnOff(uint8_t control, uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Exchanges a frame over the HSP interface.
 * Code 0x39 (57); the library supplies: nothing: every argument is the
 *   caller's.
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
 */
CV_API int32_t CV_TAG_ScanOnOff(uint16_t parameter, uint16_t* status);

/**
 * Enumerates the tags in the field.
 * Code 0x41 (65); the library supplies: control 0, no data, time 15.
 */
CV_API int32_t CV_TAG_Enumerate(uint16_t parameter, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Selects a tag.
 * Code 0x42 (66); the library supplies: time 2.
 */
CV_API int32_t CV_TAG_Select(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data, uint16_t limit,
                             uint8_t* reply, uint16_t* status);

/**
 * Halts a tag.
 * Code 0x43 (67); the library supplies: control 0, parameter 0, time 2, limit
 *   0.
 */
CV_API int32_t CV_TAG_Halt(uint32_t length, const uint8_t* data, uint16_t* status);

/**
 * Sets up tag operation.
 * Code 0x44 (68); the library supplies: no data, time 2, limit 0.
 */
CV_API int32_t CV_TAG_Setup(uint8_t control, uint16_t parameter, uint16_t* status);

/**
 * Exchanges a frame with a tag.
 * Code 0x45 (69); the library supplies: nothing: every argument is the
 *   caller's.
 */
CV_API int32_t CV_TAG_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Deselects a tag.
 * Code 0x46 (70); the library supplies: no data, limit 0.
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
 */
CV_API int32_t CV_TAG_Inventory(uint16_t parameter, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Exchanges block requests with a tag.
 * Code 0x48 (72); the library supplies: nothing: every argument is the
 *   caller's.
 */
CV_API int32_t CV_TAG_TransceiveBlocks(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Sends a request to every tag in the field.
 * Code 0x49 (73); the library supplies: nothing: every argument is the
 *   caller's.
 */
CV_API int32_t CV_TAG_GlobalTransceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Asks whether a card is still in the field.
 * Code 0x4A (74); the library supplies: control 0, no data, time 15.
 */
CV_API int32_t CV_TAG_IsCardPresent(uint16_t parameter, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Polls the field for the card types of a poll list (data). When the answer
 * reports a FeliCa card (type 5 or 6) with its IDm (a result of at least 9),
 * the library remembers the card for the FeliCa helpers: its IDm (answer
 * bytes 1-8) and PMm (bytes 9-16, as many as arrived, zeros for the rest),
 * with the hand-over to the crypto module pending. A FeliCa answer shorter
 * than that forgets the card before it (IDm zero, no hand-over pending), so
 * that no helper talks to a card that may be gone. Answers of other card
 * types, no card and failures leave the remembered card as it was.
 * Code 0x4B (75); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  parameter  (uint16_t) the demo and the Calypso opening send 0.
 * @param[in]  data       (const uint8_t*) the poll list (above); the demo's
 *                        is 18 bytes: 0x50 0x50 0x00, then types 1, 2, 3,
 *                        6, 5, 4 and 7, each twice, then 0x00.
 * @param[in]  time       (uint16_t) the demo polls with 10, the Calypso
 *                        opening with 660.
 * @param[in]  limit      (uint16_t) capacity of reply; at least 17 for a
 *                        FeliCa card's whole identity (the demo gives 64,
 *                        the Calypso opening 40).
 * @param[out] status     (uint16_t*) CV_SW_NO_CARD or CV_SW_CARD_MUTE when no
 *                        card is there to talk to.
 * @return the number of answer data bytes (0: no card answered), or a negative
 *         CV_E_* code.
 */
CV_API int32_t CV_SCARD_Discover(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/* ---------------------------------------------------------------------------
 * Security access modules
 * The reader's security access module slots: the low four bits of control
 * name the slot (from 0), 15 for none.
 * ------------------------------------------------------------------------- */

/**
 * Starts a security access module.
 * Code 0x50 (80); the library supplies: no data, time 120, limit 15.
 * @param[out] reply  (uint8_t*) receives the module's answer; at least 15
 *                    bytes.
 */
CV_API int32_t CV_SAM_Init(uint8_t control, uint16_t parameter, uint8_t* reply, uint16_t* status);

/**
 * Stops a security access module.
 * Code 0x51 (81); the library supplies: parameter 0, no data, time 2, limit 0.
 */
CV_API int32_t CV_SAM_Exit(uint8_t control, uint16_t* status);

/**
 * Exchanges a command with a security access module.
 * Code 0x52 (82); the library supplies: nothing: every argument is the
 *   caller's.
 */
CV_API int32_t CV_SAM_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/* ---------------------------------------------------------------------------
 * MIFARE Classic commands
 * The reader holds the keys and runs the MIFARE Classic authentication
 * itself. The low byte of a block parameter is the absolute block number.
 * Callers take status word CV_SW_NONE as success.
 * ------------------------------------------------------------------------- */

/**
 * Starts the reader's MIFARE Classic crypto unit.
 * Code 0x60 (96); the library supplies: control 0, parameter 0, no data, time
 *   15, limit 0.
 */
CV_API int32_t CV_MFCRYPTO_Init(uint16_t* status);

/**
 * Stops the reader's MIFARE Classic crypto unit.
 * Code 0x61 (97); the library supplies: control 0, parameter 0, no data, time
 *   2, limit 0.
 */
CV_API int32_t CV_MFCRYPTO_Exit(uint16_t* status);

/**
 * Selects a MIFARE Classic card by the anticollision answer of
 * CV_ISO14443A_Anticollision.
 * Code 0x62 (98); the library supplies: control 0, parameter 0, length 5, time
 *   2, limit 1.
 * @param[in]  data   (const uint8_t*) four identifier bytes and their check
 *                    byte: 5 bytes.
 * @param[out] reply  (uint8_t*) receives the select answer (SAK); at least 1
 *                    byte.
 */
CV_API int32_t CV_MFCRYPTO_Select(const uint8_t* data, uint8_t* reply, uint16_t* status);

/**
 * Authenticates a block with a key the reader holds.
 * Code 0x63 (99); the library supplies: control 0, no data, time 2, limit 0.
 * @param[in]  parameter  (uint16_t) low byte: absolute block number; high
 *                        byte: the key selection.
 */
CV_API int32_t CV_MFCRYPTO_Authenticate(uint16_t parameter, uint16_t* status);

/**
 * Reads blocks.
 * Code 0x64 (100); the library supplies: control 0, no data, time 10, limit
 *   256.
 * @param[out] reply  (uint8_t*) receives the block data; at least 256 bytes.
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
 */
CV_API int32_t CV_MFCRYPTO_Write(uint16_t parameter, const uint8_t* data, uint16_t* status);

/**
 * Increments a value block.
 * Code 0x66 (102); the library supplies: control 0, length 4, time 2, limit 0.
 * @param[in]  data  (const uint8_t*) the amount: 4 bytes.
 */
CV_API int32_t CV_MFCRYPTO_Increment(uint16_t parameter, const uint8_t* data, uint16_t* status);

/**
 * Decrements a value block.
 * Code 0x67 (103); the library supplies: control 0, length 4, time 2, limit 0.
 * @param[in]  data  (const uint8_t*) the amount: 4 bytes.
 */
CV_API int32_t CV_MFCRYPTO_Decrement(uint16_t parameter, const uint8_t* data, uint16_t* status);

/**
 * Loads a value block into the card's transfer buffer.
 * Code 0x68 (104); the library supplies: control 0, no data, time 2, limit 0.
 */
CV_API int32_t CV_MFCRYPTO_Restore(uint16_t parameter, uint16_t* status);

/**
 * Writes the card's transfer buffer to a block.
 * Code 0x69 (105); the library supplies: control 0, no data, time 2, limit 0.
 */
CV_API int32_t CV_MFCRYPTO_Transfer(uint16_t parameter, uint16_t* status);

/**
 * Loads keys into the reader.
 * Code 0x6A (106); the library supplies: control 0, time 10, limit 0.
 */
CV_API int32_t CV_MFCRYPTO_LoadKey(uint16_t parameter, uint32_t length, const uint8_t* data, uint16_t* status);

/* ---------------------------------------------------------------------------
 * FeliCa crypto-module commands
 * The reader's FeliCa crypto module; the FeliCa helpers use
 * CV_FeliCRYPTO_Dispatch for block access and mutual authentication. The
 * low four bits of control name the module's security module slot (from 0),
 * 15 for none.
 * ------------------------------------------------------------------------- */

/**
 * Starts the FeliCa crypto module.
 * Code 0x6B (107); the library supplies: parameter 0, no data, time 200, limit
 *   0.
 */
CV_API int32_t CV_FeliCRYPTO_Init(uint8_t control, uint16_t* status);

/**
 * Stops the FeliCa crypto module.
 * Code 0x6C (108); the library supplies: parameter 0, no data, time 10, limit
 *   0.
 */
CV_API int32_t CV_FeliCRYPTO_Exit(uint8_t control, uint16_t* status);

/**
 * Sets up the FeliCa crypto module.
 * Code 0x6D (109); the library supplies: no data, time 50, limit 0.
 */
CV_API int32_t CV_FeliCRYPTO_Setup(uint8_t control, uint16_t parameter, uint16_t* status);

/**
 * Hands a command to the FeliCa crypto module.
 * Code 0x6E (110); the library supplies: nothing: every argument is the
 *   caller's.
 * @param[in]  parameter  (uint16_t) the crypto module's request; the FeliCa
 *                        helpers send 0x0080 (hand the card's IDm and PMm
 *                        over), 0x0186 and 0x01E2 (mutual authentication),
 *                        0x0088 (read blocks) and 0x008A (write blocks).
 */
CV_API int32_t CV_FeliCRYPTO_Dispatch(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Loads keys into the FeliCa crypto module.
 * Code 0x6F (111); the library supplies: parameter 0, time 10, limit 0.
 */
CV_API int32_t CV_FeliCRYPTO_LoadKey(uint8_t control, uint32_t length, const uint8_t* data, uint16_t* status);

/* ---------------------------------------------------------------------------
 * DESFire commands
 * DESFire cards through the reader.
 * ------------------------------------------------------------------------- */

/**
 * Authenticates with a DESFire card.
 * Code 0x70 (112); the library supplies: no data, time 5, limit 0.
 */
CV_API int32_t CV_DESFire_Authenticate(uint8_t control, uint16_t parameter, uint16_t* status);

/**
 * Reads from a DESFire card.
 * Code 0x71 (113); the library supplies: time 15.
 */
CV_API int32_t CV_DESFire_Read(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                               uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Writes to a DESFire card.
 * Code 0x72 (114); the library supplies: time 15, limit 0.
 */
CV_API int32_t CV_DESFire_Write(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                uint16_t* status);

/**
 * Loads a DESFire key into the reader.
 * Code 0x73 (115); the library supplies: control 0, time 5, limit 0.
 */
CV_API int32_t CV_DESFire_LoadKey(uint16_t parameter, uint32_t length, const uint8_t* data, uint16_t* status);

/* ---------------------------------------------------------------------------
 * Calypso commands
 * All with reply time 660 (6.6 s). The parameter carries the ISO 7816-4
 * bytes P1 (high byte) and P2 (low byte): 0x0400 selects by name (the
 * application identifier as data), 0x0000 with data 3F 00 selects the master
 * file. The low four bits of control name the security module slot (from
 * 0), 15 for none. Callers take status word CV_SW_OK as success.
 * ------------------------------------------------------------------------- */

/**
 * Selects an application (by name with P1-P2 0x0400) or a file.
 * Code 0x80 (128); the library supplies: time 660.
 */
CV_API int32_t CV_CALYPSO_Select(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Deselects the Calypso card.
 * Code 0x81 (129); the library supplies: control 0, parameter 0, no data, time
 *   660, limit 0.
 */
CV_API int32_t CV_CALYPSO_Deselect(uint16_t* status);

/**
 * Opens a secure session.
 * Code 0x82 (130); the library supplies: time 660.
 */
CV_API int32_t CV_CALYPSO_OpenSession(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Closes the secure session.
 * Code 0x83 (131); the library supplies: no data, time 660.
 */
CV_API int32_t CV_CALYPSO_CloseSession(uint8_t control, uint16_t parameter, uint16_t limit, uint8_t* reply,
                                       uint16_t* status);

/**
 * Reads records of a file.
 * Code 0x84 (132); the library supplies: time 660.
 */
CV_API int32_t CV_CALYPSO_ReadRecords(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Appends a record to a cyclic file.
 * Code 0x85 (133); the library supplies: time 660, limit 0.
 */
CV_API int32_t CV_CALYPSO_AppendRecords(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                        uint16_t* status);

/**
 * Updates a record.
 * Code 0x86 (134); the library supplies: time 660, limit 0.
 */
CV_API int32_t CV_CALYPSO_UpdateRecord(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t* status);

/**
 * Writes (ORs into) a record.
 * Code 0x87 (135); the library supplies: time 660, limit 0.
 */
CV_API int32_t CV_CALYPSO_WriteRecord(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t* status);

/**
 * Decreases counters.
 * Code 0x88 (136); the library supplies: time 660.
 */
CV_API int32_t CV_CALYPSO_DecreaseCounters(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                           uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Increases counters.
 * Code 0x89 (137); the library supplies: time 660.
 */
CV_API int32_t CV_CALYPSO_IncreaseCounters(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                           uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Invalidates the current application.
 * Code 0x8A (138); the library supplies: time 660, limit 0.
 */
CV_API int32_t CV_CALYPSO_Invalidate(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                     uint16_t* status);

/**
 * Rehabilitates the current application.
 * Code 0x8B (139); the library supplies: time 660, limit 0.
 */
CV_API int32_t CV_CALYPSO_Rehabilitate(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t* status);

/**
 * Selects a file by identifier.
 * Code 0x8C (140); the library supplies: time 660.
 */
CV_API int32_t CV_CALYPSO_SelectFile(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                     uint16_t limit, uint8_t* reply, uint16_t* status);

/**
 * Reads a binary file; one data byte goes with it.
 * Code 0x8D (141); the library supplies: length 1, time 660.
 */
CV_API int32_t CV_CALYPSO_ReadBinary(uint8_t control, uint16_t parameter, const uint8_t* data, uint16_t limit,
                                     uint8_t* reply, uint16_t* status);

/**
 * Updates a binary file.
 * Code 0x8E (142); the library supplies: time 660, limit 0.
 */
CV_API int32_t CV_CALYPSO_UpdateBinary(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t* status);

/**
 * Writes (ORs into) a binary file.
 * Code 0x8F (143); the library supplies: time 660, limit 0.
 */
CV_API int32_t CV_CALYPSO_WriteBinary(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t* status);

/* ---------------------------------------------------------------------------
 * Calypso card opening and classification
 * CVSL_CALYPSO_OpenCard polls the field for ISO/IEC 14443 cards within a time
 * budget, takes the first card that answers and, when given an application
 * name, selects it (falling back to the master file 3F00).
 * CVSL_CALYPSO_GetCardProperty classifies the card from the selection reply
 * (or a type BI card's identity bytes) and talks to no reader.
 *
 * Result codes of the opening (CV_E_CARD_TYPE ... CV_E_SELECTION above, and
 * CV_E_NULL_OUTPUT below, which every export gives for a null output):
 *   0                    a card answered (and, with a name, the application
 *                        or the master file was selected);
 *   CV_E_CARD_TYPE (-5)  the discovery reply had a type code other than 1, 2
 *                        or 3, or was too short for its type (a type A
 *                        identifier length reaching past the bytes received,
 *                        or making the identity longer than 25 bytes; a type
 *                        B reply under 12 bytes, a type BI reply under 26);
 *                        RF off is sent;
 *   CV_E_TIME_BUDGET (-6) the budget ran out without an accepted card; no RF
 *                        off is sent;
 *   CV_E_BUDGET_RANGE (-7) budget over 1000, pause over 1000, or pause longer
 *                        than the budget; nothing is sent;
 *   CV_E_NOT_ISO14443_4 (-8) a name was given but the card does not take
 *                        ISO/IEC 14443-4 commands; RF off is sent;
 *   CV_E_NULL_OUTPUT (-9) an output that the call would write is null;
 *                        nothing is sent;
 *   CV_E_DISCOVERY (-13) a discovery exchange failed (the library code is not
 *                        passed on); RF off is sent after 50 ms;
 *   CV_E_SELECTION (-14) a selection exchange failed (likewise); RF off is
 *                        sent after 50 ms.
 * A card that refuses both selections is no error: the field is switched off,
 * and after 10 ms polling goes on until a card is accepted or the budget runs
 * out (CV_E_TIME_BUDGET).
 * ------------------------------------------------------------------------- */

#define CV_E_NULL_OUTPUT (-9) /* an output argument is null */

/* Time budget: units of 10 ms, at most CV_CALYPSO_MAX_BUDGET (10 s); 100 is
 * one second. Pause: milliseconds, at most CV_CALYPSO_MAX_PAUSE. */
/* clang-format off */
#define CV_CALYPSO_BUDGET_UNIT_MS 10
#define CV_CALYPSO_MAX_BUDGET 1000
#define CV_CALYPSO_MAX_PAUSE 1000
/* clang-format on */

/* Technology bits of the opening's first argument (bytes 0 and 3 are
 * ignored; any nonzero value in byte 2 or byte 1 counts). */
/* clang-format off */
#define CV_CALYPSO_POLL_A 0x00010000u /* byte 2: ISO/IEC 14443 type A */
#define CV_CALYPSO_POLL_B 0x00000100u /* byte 1: ISO/IEC 14443 type B */
/* clang-format on */

/* Card kinds that the opening reports. */
/* clang-format off */
#define CV_CALYPSO_KIND_B 1  /* ISO/IEC 14443 type B */
#define CV_CALYPSO_KIND_A 2  /* ISO/IEC 14443 type A */
#define CV_CALYPSO_KIND_BI 4 /* ISO/IEC 14443 type BI */
/* clang-format on */

/* Sizes of the caller's output buffers. */
/* clang-format off */
#define CV_CALYPSO_REPLY_SIZE 255   /* selection reply */
#define CV_CALYPSO_IDENTITY_SIZE 25 /* identity bytes */
#define CV_CALYPSO_STARTUP_SIZE 6   /* startup key */
/* clang-format on */

/* Card classes of the classification (no names: callers get the numbers). */
#define CV_CALYPSO_CLASS_NONE 0

/**
 * What the classification found, 16 bytes.
 * Offsets: serial_number 0, buffer_size 8, card_class 12, class_row 13,
 * two bytes of padding.
 */
typedef struct CV_CALYPSO_CardProperty {
  uint8_t serial_number[8]; /* most significant byte first */
  int32_t buffer_size;      /* session modification buffer in bytes; -1 unknown */
  uint8_t card_class;       /* 1, 2 or 3: the class table that matched; 0 none */
  uint8_t class_row;        /* 1-based row of the matching row; 0 none */
} CV_CALYPSO_CardProperty;

/* The record's size is part of the interface; a C99 compiler has no static
 * assertion, so a negative array size stops the build instead. */
typedef char CV_CALYPSO_CardProperty_size_check[sizeof(CV_CALYPSO_CardProperty) == 16 ? 1 : -1];

/**
 * Opens a Calypso card: polls the field for ISO/IEC 14443 cards within the
 * time budget, decodes the first card that answers and, when a name is
 * given, selects that application, else the master file 3F00.
 * Exchanges, in order: CV_Set_RFDriver 31 (whatever it returns); then
 * CV_SCARD_Discover (control 0, parameter 0, time 660, limit 40) with the poll
 * list 30 50 01, [01 01 when type A], three times [02 02 when type B]
 * [03 03 when type BI], 00 (4 to 18 bytes), again and again, sleeping the
 * pause after each discovery that found nothing; for a card, with a name,
 * CV_CALYPSO_Select (control 0, parameter 0x0400, the name, limit 255), and
 * when its status word is neither 0x9000 nor 0x6283, CV_CALYPSO_Select
 * (control 0, parameter 0x0000, data 3F 00, limit 255). The budget is checked
 * before each discovery; exchanges under way when it runs out are finished.
 * @param[in]  technologies   (uint32_t) byte 2 nonzero: poll type A; byte 1
 *                            nonzero: poll type B (CV_CALYPSO_POLL_A/_B);
 *                            bytes 0 and 3 are ignored.
 * @param[in]  type_bi        (uint8_t) nonzero: poll type BI.
 * @param[in]  time_budget    (uint32_t) units of 10 ms, 0 to 1000 (10 s).
 * @param[in]  pause          (uint32_t) ms slept after a discovery that found
 *                            nothing, 0 to 1000 and at most the budget.
 * @param[in]  aid            (const uint8_t*) application name to select;
 *                            null: only discover the card.
 * @param[in]  aid_length     (uint8_t) bytes of aid.
 * @param[out] card_kind      (uint32_t*) CV_CALYPSO_KIND_A, _B or _BI.
 * @param[out] select_status  (uint16_t*) status word of the accepted selection
 *                            (0x9000 or 0x6283).
 * @param[out] select_reply   (uint8_t*) at least CV_CALYPSO_REPLY_SIZE (255)
 *                            bytes: the reply of the accepted selection.
 * @param[out] select_reply_length (uint8_t*) bytes in select_reply.
 * @param[out] discover_status (uint16_t*) status word of the discovery that
 *                            found the card.
 * @param[out] identity       (uint8_t*) at least CV_CALYPSO_IDENTITY_SIZE (25)
 *                            bytes: type A the identifier then SAK (n + 1
 *                            bytes); type B 00, PUPI (4), application data
 *                            (4), protocol information (3): 12 bytes; type
 *                            BI the 25 bytes after the type code.
 * @param[out] identity_length (uint8_t*) bytes in identity.
 * The four card outputs (card_kind, discover_status, identity,
 * identity_length) must not be null, nor, when aid is given, the three
 * selection outputs; a null one gives CV_E_NULL_OUTPUT before any exchange.
 * @return 0, or a result code of the list above. Which outputs hold what:
 *   0 without aid: the card outputs; the selection outputs are not written;
 *   0 with aid: every output (the selection outputs from the accepted
 *     selection; the field stays on, the card selected);
 *   CV_E_NOT_ISO14443_4: the card outputs;
 *   CV_E_SELECTION: the card outputs; select_reply may hold part of a reply;
 *   CV_E_TIME_BUDGET: the card outputs hold the last card that refused both
 *     selections, if any; the selection outputs are not written;
 *   CV_E_CARD_TYPE, CV_E_DISCOVERY: what an earlier refused card left, if
 *     any; otherwise nothing is written;
 *   CV_E_BUDGET_RANGE, CV_E_NULL_OUTPUT: nothing is written.
 */
CV_API int32_t CVSL_CALYPSO_OpenCard(uint32_t technologies, uint8_t type_bi, uint32_t time_budget, uint32_t pause,
                                     const uint8_t* aid, uint8_t aid_length, uint32_t* card_kind,
                                     uint16_t* select_status, uint8_t* select_reply, uint8_t* select_reply_length,
                                     uint16_t* discover_status, uint8_t* identity, uint8_t* identity_length);

/**
 * The same as CVSL_CALYPSO_OpenCard, with two more arguments after the pause
 * that are ignored.
 * @param[in] ignored1  (uint32_t) not used.
 * @param[in] ignored2  (uint32_t) not used.
 * The other arguments and the result: as CVSL_CALYPSO_OpenCard.
 */
CV_API int32_t CV_TAG_genericCardTracking(uint32_t technologies, uint8_t type_bi, uint32_t time_budget, uint32_t pause,
                                          uint32_t ignored1, uint32_t ignored2, const uint8_t* aid, uint8_t aid_length,
                                          uint32_t* card_kind, uint16_t* select_status, uint8_t* select_reply,
                                          uint8_t* select_reply_length, uint16_t* discover_status, uint8_t* identity,
                                          uint8_t* identity_length);

/**
 * Classifies a Calypso card; talks to no reader.
 * When select_reply begins 6F 22 (a Calypso FCI, 36 bytes): serial number =
 * its bytes 19-26, startup key = bytes 30-35, buffer size = 2^((b + 25) / 4)
 * rounded down with b = byte 29 (-1 for b of 99 and more, which no 32-bit
 * number holds: 0 gives 76, 3 128, 6 215, 7 256, 8 304, 11 512, 15 1024, 20
 * 2435). Otherwise, when identity bytes 10 and 11 are 80 5A (a type BI
 * card): serial number = 00 00 00 00 and identity bytes 0-3, startup key =
 * identity bytes 12-17, buffer size -1.
 * The startup key (platform, application type, subtype, software issuer,
 * software version, software revision) is then looked up in the card class
 * tables 1, 2 and 3 in that order; 0xFF in a table row matches any byte, and
 * bit 7 of the application type is cleared for the comparison (the key
 * output keeps it). The first matching row gives card_class and class_row.
 * @param[in]  identity      (const uint8_t*) the identity bytes of the
 *                           opening, at least 18 bytes; read only when
 *                           select_reply is not an FCI; null: none.
 * @param[in]  select_reply  (const uint8_t*) the reply of the selection, at
 *                           least 36 bytes when it begins 6F 22 (2 bytes are
 *                           read in any case); null: none.
 * @param[out] startup_key   (uint8_t*) CV_CALYPSO_STARTUP_SIZE (6) bytes.
 * @param[out] property      (CV_CALYPSO_CardProperty*) the record.
 * @return 0; CV_E_PROPERTY_INPUT (-1) when neither input is recognised;
 *         CV_E_PROPERTY_OUTPUT (-2) when startup_key or property is null.
 *         After -1 and -2 nothing has been written.
 */
CV_API int32_t CVSL_CALYPSO_GetCardProperty(const uint8_t* identity, const uint8_t* select_reply, uint8_t* startup_key,
                                            CV_CALYPSO_CardProperty* property);

/* ---------------------------------------------------------------------------
 * MIFARE Classic helpers
 * Sector-level access to MIFARE Classic 1K and 4K cards over the MIFARE
 * commands above. The reader holds the keys and authenticates; these helpers
 * do the block arithmetic, the trailer and value block formats and the
 * per-block loops.
 *
 * Geometry: sectors 0-31 have 4 blocks (3 data blocks, then the trailer),
 * sectors 32-39 have 16 (15 data blocks, then the trailer). The trailer of
 * sector s is block 4*s+3 for s <= 31 and (16*s+143) mod 256 for s >= 32
 * (143, 159, ..., 255).
 *
 * State: CV_MIFARE_OpenSector remembers the sector it opens (its trailer
 * block); every other helper works on that sector. The state is process-wide
 * and starts with no sector open; closing the session does not clear it.
 *
 * Block range byte: bits 4-7 the first block, bits 0-3 the last, both
 * counted from the first block of the open sector; only the low 8 bits of a
 * range argument count. Valid when first <= last and last is below the
 * sector's number of data blocks (3 or 15): the trailer is never in a range.
 * Examples: 0x02 is blocks 0-2 of a 4-block sector, 0x0E all 15 data blocks
 * of a 16-block sector, 0x11 the second block alone.
 *
 * Results: a negative CV_E_* code from a command is returned at once (entries
 * already written stay written); 0 when an argument was refused (a
 * CV_SW_MIFARE_* status word below) or the card or reader refused a command
 * (its status word); positive values as each helper says. The MIFARE
 * commands report success with status word 0; any other word is a refusal.
 * In the five range helpers a refused block is recorded in its entry and the
 * loop goes on. Argument refusals send nothing to the reader. Null
 * pointers (NULL POINTERS): missing input bytes are CV_E_LENGTH, a missing
 * output or status pointer CV_E_NULL_OUTPUT, before anything else. The range
 * helpers write the status word only when they refuse their arguments;
 * otherwise it keeps the value it had (also after a negative result): each
 * block's word is in its entry or result byte.
 * ------------------------------------------------------------------------- */

/* Status words the helpers write themselves (with result 0). */
/* clang-format off */
#define CV_SW_MIFARE_SECTOR 0x00B8        /* OpenSector: sector number above 39 */
#define CV_SW_MIFARE_RECORD_SIZE 0x00B9   /* SetTrailer: record size is not 17 */
#define CV_SW_MIFARE_ACCESS_VALUE 0x00BA  /* SetTrailer: an access value above 7 */
#define CV_SW_MIFARE_RANGE 0x00BB         /* block range invalid, or no sector opened yet */
#define CV_SW_MIFARE_CAPACITY 0x00BC      /* output or result buffer too small */
#define CV_SW_MIFARE_LENGTH 0x00BD        /* input length does not match the number of blocks */
/* clang-format on */
/* Entry status bytes (low byte 0xBE, 0xBF) of CheckCounters and RunCounters. */
/* clang-format off */
#define CV_SW_MIFARE_NOT_VALUE 0x00BE     /* the block read is not a valid value block */
#define CV_SW_MIFARE_OPERATION 0x00BF     /* unknown counter operation */
/* clang-format on */

/* CV_MIFARE_OpenSector flags: the card is already selected, select nothing. */
#define CV_MIFARE_ALREADY_SELECTED 0x80

/* Sizes of the records and entries, in bytes. */
/* clang-format off */
#define CV_MIFARE_TRAILER_RECORD_SIZE 17  /* CV_MIFARE_GetTrailer / SetTrailer record */
#define CV_MIFARE_READ_ENTRY_SIZE 17      /* CV_MIFARE_ReadData entry */
#define CV_MIFARE_COUNTER_ENTRY_SIZE 5    /* CV_MIFARE_CheckCounters entry */
#define CV_MIFARE_OPERATION_ENTRY_SIZE 5  /* CV_MIFARE_RunCounters operation entry */
/* clang-format on */

/* Counter operations (first byte of a RunCounters operation entry). */
/* clang-format off */
#define CV_MIFARE_OP_RESTORE 0x00    /* restore the block, transfer to the sector's first block + operand byte 0 */
#define CV_MIFARE_OP_INCREMENT 0x01  /* increment the block by the operand, transfer to the block */
#define CV_MIFARE_OP_DECREMENT 0x80  /* decrement the block by the operand, transfer to the block */
/* clang-format on */

/**
 * Selects the card (unless told it is selected) and authenticates one sector,
 * which the other helpers then work on.
 * Steps: sector number above 39: status CV_SW_MIFARE_SECTOR, result 0, nothing
 * sent. Unless flags has CV_MIFARE_ALREADY_SELECTED, CV_MFCRYPTO_Select with
 * the serial (else the status word is set to 0); a status word other than 0
 * ends here with result 0. The sector is then remembered (also when the
 * authentication that follows fails), and CV_MFCRYPTO_Authenticate goes out
 * with parameter (sector & 0xFF00) | the sector's trailer block.
 * @param[in]  flags   (uint8_t) CV_MIFARE_ALREADY_SELECTED or 0; other bits
 *                     are ignored.
 * @param[in]  sector  (uint16_t) low byte: the sector number, 0-39; high byte:
 *                     the key selection, passed to the reader unchanged (which
 *                     key of the reader and whether key A or B is the reader's
 *                     business; corvane-sim reads bit 7 as key B and bits 0-4
 *                     as the key slot of CV_MFCRYPTO_LoadKey).
 * @param[in]  serial  (const uint8_t*) 5 bytes: the four identifier bytes and
 *                     their check byte, as CV_ISO14443A_Anticollision answers
 *                     them; not read with CV_MIFARE_ALREADY_SELECTED.
 * @param[out] status  (uint16_t*) after a successful authentication: 0 with
 *                     CV_MIFARE_ALREADY_SELECTED, else the card's SAK shifted
 *                     right by 3 (1 for SAK 0x08, a 1K card; 3 for 0x18, a 4K
 *                     card), or 0 when the selection answered without a SAK
 *                     byte. Otherwise the refusing command's status word, or
 *                     CV_SW_MIFARE_SECTOR.
 * @return 0, or a negative CV_E_* code of the selection or authentication.
 */
CV_API int32_t CV_MIFARE_OpenSector(uint8_t flags, uint16_t sector, const uint8_t* serial, uint16_t* status);

/**
 * Reads the open sector's trailer and decodes it into the trailer record.
 * Record (17 bytes): 0-5 key B (trailer bytes 10-15), 6 the general purpose
 * byte (byte 9), 7-10 the access values of blocks 0, 1, 2 and the trailer
 * (in a 16-block sector of blocks 0-4, 5-9, 10-14 and the trailer), 11-16
 * key A (bytes 0-5). An access value is 0-7: bit 0 the access bit C1, bit 1
 * C2, bit 2 C3 of that block, taken from trailer bytes 7 and 8 (byte 6, the
 * inverted copies, is not consulted). Access bytes FF 07 80 give 0, 0, 0, 4.
 * Cards answer key A, and key B where it may not be read, as zeros.
 * @param[out] record  (uint8_t*) 17 bytes; written only when the result is 17.
 * @param[out] status  (uint16_t*) the read's status word; CV_SW_MIFARE_RANGE
 *                     (nothing sent) before any sector has been opened.
 * @return 17, 0 when refused, or a negative CV_E_* code.
 */
CV_API int32_t CV_MIFARE_GetTrailer(uint8_t* record, uint16_t* status);

/**
 * Writes the open sector's trailer from a trailer record (layout at
 * CV_MIFARE_GetTrailer): key A into bytes 0-5, the access bytes 6-8 built
 * from the four access values with their inverted copies (values 1, 1, 1, 6
 * give 78 77 88), the general purpose byte into 9, key B into 10-15, and
 * CV_MFCRYPTO_Write of the 16 bytes to the trailer block. Access values that
 * lock the sector are written as given: check them before.
 * @param[in]  size    (int32_t) the record's size; must be 17.
 * @param[in]  record  (const uint8_t*) the 17-byte record.
 * @param[out] status  (uint16_t*) the write's status word, or, with nothing
 *                     sent: CV_SW_MIFARE_RECORD_SIZE for a size other than
 *                     17, CV_SW_MIFARE_RANGE before any sector has been opened,
 *                     CV_SW_MIFARE_ACCESS_VALUE for an access value above 7
 *                     (checked in this order).
 * @return 0, or a negative CV_E_* code of the write.
 */
CV_API int32_t CV_MIFARE_SetTrailer(int32_t size, const uint8_t* record, uint16_t* status);

/**
 * Reads the data blocks of a range of the open sector, one CV_MFCRYPTO_Read
 * each.
 * Entry per block (17 bytes): the low byte of that read's status word (0 when
 * read), then the 16 block bytes (zeros where the read returned none).
 * @param[in]  range     (uint32_t) block range byte (low 8 bits).
 * @param[in]  capacity  (int32_t) bytes of entries; at least 17 per block.
 * @param[out] entries   (uint8_t*) one 17-byte entry per block.
 * @param[out] status    (uint16_t*) written only when the arguments are
 *                       refused, with nothing sent: CV_SW_MIFARE_RANGE (range
 *                       invalid or no sector opened), CV_SW_MIFARE_CAPACITY.
 * @return 17 x the number of blocks, 0 when refused, or a negative CV_E_*
 *         code (the entries before the failing block are written).
 */
CV_API int32_t CV_MIFARE_ReadData(uint32_t range, int32_t capacity, uint8_t* entries, uint16_t* status);

/**
 * Writes the data blocks of a range of the open sector, one CV_MFCRYPTO_Write
 * of 16 bytes each.
 * @param[in]  range            (uint32_t) block range byte (low 8 bits).
 * @param[in]  length           (int32_t) bytes of data; exactly 16 per block.
 * @param[in]  data             (const uint8_t*) 16 bytes per block, first
 *                              block first.
 * @param[in]  result_capacity  (int32_t) bytes of results; one per block.
 * @param[out] results          (uint8_t*) per block the low byte of its
 *                              write's status word (0 when written).
 * @param[out] status           (uint16_t*) written only when the arguments
 *                              are refused, with nothing sent:
 *                              CV_SW_MIFARE_RANGE, CV_SW_MIFARE_LENGTH,
 *                              CV_SW_MIFARE_CAPACITY (checked in this order).
 * @return the number of blocks, 0 when refused, or a negative CV_E_* code.
 */
CV_API int32_t CV_MIFARE_WriteData(uint32_t range, int32_t length, const uint8_t* data, int32_t result_capacity,
                                   uint8_t* results, uint16_t* status);

/**
 * Reads the value blocks of a range of the open sector and checks them.
 * Value block (16 bytes): 0-3 the value (least significant byte first),
 * 4-7 the same bytes inverted, 8-11 the same bytes again, 12 the block's own
 * absolute number, 13 it inverted, 14 the number, 15 it inverted.
 * Entry per block (5 bytes): a status byte, then block bytes 0-3. The status
 * byte is the low byte of the read's status word, or 0xBE
 * (CV_SW_MIFARE_NOT_VALUE) when the block read without error is not a valid
 * value block for its own number (also when only its address bytes differ).
 * @param[in]  range     (uint32_t) block range byte (low 8 bits).
 * @param[in]  capacity  (int32_t) bytes of entries; at least 5 per block.
 * @param[out] entries   (uint8_t*) one 5-byte entry per block.
 * @param[out] status    (uint16_t*) written only when the arguments are
 *                       refused, with nothing sent: CV_SW_MIFARE_RANGE,
 *                       CV_SW_MIFARE_CAPACITY.
 * @return 5 x the number of blocks, 0 when refused, or a negative CV_E_* code.
 */
CV_API int32_t CV_MIFARE_CheckCounters(uint32_t range, int32_t capacity, uint8_t* entries, uint16_t* status);

/**
 * Writes value blocks (layout at CV_MIFARE_CheckCounters) into a range of the
 * open sector, one CV_MFCRYPTO_Write each. Value 01 00 00 00 into block 5 is
 * written as 01 00 00 00 FE FF FF FF 01 00 00 00 05 FA 05 FA.
 * @param[in]  range            (uint32_t) block range byte (low 8 bits).
 * @param[in]  length           (int32_t) bytes of values; exactly 4 per block.
 * @param[in]  values           (const uint8_t*) 4 bytes per block, least
 *                              significant first.
 * @param[in]  result_capacity  (int32_t) bytes of results; one per block.
 * @param[out] results          (uint8_t*) per block the low byte of its
 *                              write's status word.
 * @param[out] status           (uint16_t*) written only when the arguments
 *                              are refused, with nothing sent:
 *                              CV_SW_MIFARE_RANGE, CV_SW_MIFARE_LENGTH,
 *                              CV_SW_MIFARE_CAPACITY (checked in this order).
 * @return the number of blocks, 0 when refused, or a negative CV_E_* code.
 */
CV_API int32_t CV_MIFARE_LoadCounters(uint32_t range, int32_t length, const uint8_t* values, int32_t result_capacity,
                                      uint8_t* results, uint16_t* status);

/**
 * Runs one counter operation on each value block of a range of the open
 * sector. Operation entry (5 bytes): an operation byte, then a 4-byte operand.
 *   CV_MIFARE_OP_INCREMENT (0x01): CV_MFCRYPTO_Increment of the block by the
 *     operand, then CV_MFCRYPTO_Transfer to the block;
 *   CV_MIFARE_OP_DECREMENT (0x80): likewise with CV_MFCRYPTO_Decrement;
 *   CV_MIFARE_OP_RESTORE (0x00): CV_MFCRYPTO_Restore of the block, then
 *     CV_MFCRYPTO_Transfer to the sector's first block + operand byte 0 (not
 *     checked against the sector: the card refuses a block outside it);
 *   any other byte: nothing is sent; the block's result is 0xBF
 *     (CV_SW_MIFARE_OPERATION) and the loop goes on.
 * The transfer goes out only when the operation's status word is 0.
 * @param[in]  range            (uint32_t) block range byte (low 8 bits).
 * @param[in]  length           (int32_t) bytes of operations; exactly 5 per
 *                              block.
 * @param[in]  operations       (const uint8_t*) one 5-byte entry per block.
 * @param[in]  result_capacity  (int32_t) bytes of results; one per block.
 * @param[out] results          (uint8_t*) per block the low byte of the last
 *                              status word (the operation's when refused, else
 *                              the transfer's), or 0xBF.
 * @param[out] status           (uint16_t*) written only when the arguments
 *                              are refused, with nothing sent:
 *                              CV_SW_MIFARE_RANGE, CV_SW_MIFARE_LENGTH,
 *                              CV_SW_MIFARE_CAPACITY (checked in this order).
 * @return the number of blocks, 0 when refused, or a negative CV_E_* code.
 */
CV_API int32_t CV_MIFARE_RunCounters(uint32_t range, int32_t length, const uint8_t* operations, int32_t result_capacity,
                                     uint8_t* results, uint16_t* status);

/* ---------------------------------------------------------------------------
 * FeliCa helpers
 * Talk to the FeliCa card that the last discovery reported (CV_SCARD_Discover,
 * type 5 or 6) without building FeliCa frames yourself.
 *
 * Plain FeliCa commands are framed by the library (command code, the
 * remembered card's IDm, parameters) and carried by CV_ISO14443C_Transceive
 * with control 0 and reply limit 236. The card's reply must be response code
 * (command code + 1), the same IDm, then the response data; it is checked in
 * this order: reply length (CV_SW_FELICA_REPLY_LENGTH), response code
 * (CV_SW_FELICA_RESPONSE_CODE), IDm (CV_SW_FELICA_IDM), then any count inside
 * it (CV_SW_FELICA_COUNT). Before any FeliCa discovery, and after one whose
 * answer was too short for the IDm, the helpers address IDm zero.
 *
 * Block access and mutual authentication through the reader's FeliCa crypto
 * module go through CV_FeliCRYPTO_Dispatch with the caller's control value.
 * The first mutual authentication after each FeliCa discovery first hands
 * the card (IDm and PMm) over to the module.
 *
 * Results: a negative CV_E_* code from an exchange is returned unchanged; 0
 * means refused, and the status word says why: a status word other than 0
 * from the reader or the card is left as it came, or the helper writes one
 * of the CV_SW_FELICA_* words below; a positive value is the number of bytes
 * written to the output. An argument refusal sends nothing. A null output
 * buffer, or a null input buffer with a length above 0, is refused with
 * CV_SW_FELICA_ARGUMENTS; a null status pointer with CV_E_NULL_OUTPUT. Each output buffer must hold the largest output
 * given for it (CV_FELICA_*_MAX). The helpers share one process-wide frame
 * buffer: one caller at a time.
 * ------------------------------------------------------------------------- */

/* Status words that the FeliCa helpers write themselves, with result 0. */
/* clang-format off */
#define CV_SW_FELICA_DATA_LENGTH 0x1100   /* crypto path: the caller's data is too long */
#define CV_SW_FELICA_MODULE_REPLY 0x1101  /* crypto path: the module's reply length is out of range */
#define CV_SW_FELICA_ARGUMENTS 0x1200     /* the caller's arguments are refused (nothing sent) */
#define CV_SW_FELICA_REPLY_LENGTH 0x1201  /* plain path: the card's reply has the wrong length */
#define CV_SW_FELICA_RESPONSE_CODE 0x1202 /* plain path: the reply's response code is not the command's */
#define CV_SW_FELICA_IDM 0x1203           /* plain path: the reply's IDm is not the remembered card's */
#define CV_SW_FELICA_COUNT 0x1204         /* plain path: a count in the reply disagrees with its length or the request */
/* clang-format on */

/* The control value of CV_FELICA_ReadBlock and CV_FELICA_WriteBlock that
 * selects the plain path; any other value goes to the crypto module. */
#define CV_FELICA_PLAIN 15

/* Largest outputs, in bytes: the caller's buffer must hold this much. */
/* clang-format off */
#define CV_FELICA_KEY_VERSIONS_MAX 64  /* CV_FELICA_RequestService */
#define CV_FELICA_SYSTEM_CODES_MAX 32  /* CV_FELICA_RequestSystemCode */
#define CV_FELICA_SERVICE_INFO_MAX 4   /* CV_FELICA_SearchServiceCode */
#define CV_FELICA_PLAIN_READ_MAX 195   /* CV_FELICA_ReadBlock, plain path */
#define CV_FELICA_CRYPTO_READ_MAX 200  /* CV_FELICA_ReadBlock, crypto path */
#define CV_FELICA_RESULT_SIZE 2        /* CV_FELICA_MutualAuthentication, CV_FELICA_WriteBlock */
/* clang-format on */

/**
 * Request Service (FeliCa command 0x02): the key versions of areas and
 * services.
 * Sends code 0x02, IDm, node count (length / 2), the node codes: length + 10
 *   bytes, with CV_ISO14443C_Transceive parameter 800 and time 12.
 * @param[in]  length        (uint32_t) bytes of node codes, 2 per node: even
 *                           and at most 64, else CV_SW_FELICA_ARGUMENTS.
 * @param[in]  node_codes    (const uint8_t*) length bytes, each code low byte
 *                           first as the card takes them.
 * @param[out] key_versions  (uint8_t*) receives one 2-byte key version per
 *                           node (0xFFFF: no such node); at least
 *                           CV_FELICA_KEY_VERSIONS_MAX (64) bytes.
 * @param[out] status        (uint16_t*) the status word (0 on success).
 * @return length (bytes of key versions written); 0 when refused; or a
 *         negative CV_E_* code. The reply must be length + 10 bytes with the
 *         node count in byte 9 (else CV_SW_FELICA_REPLY_LENGTH or
 *         CV_SW_FELICA_COUNT).
 */
CV_API int32_t CV_FELICA_RequestService(uint32_t length, const uint8_t* node_codes, uint8_t* key_versions,
                                        uint16_t* status);

/**
 * Request Response (FeliCa command 0x04): the card's current mode.
 * Sends code 0x04 and IDm: 9 bytes, with CV_ISO14443C_Transceive parameter
 *   100 and time 2. The reply must be 10 bytes.
 * @param[out] mode    (uint8_t*) receives the mode byte: 1 byte.
 * @param[out] status  (uint16_t*) the status word (0 on success).
 * @return 1; 0 when refused; or a negative CV_E_* code.
 */
CV_API int32_t CV_FELICA_RequestResponse(uint8_t* mode, uint16_t* status);

/**
 * Mutual authentication through the reader's FeliCa crypto module.
 * When the remembered card is fresh (a FeliCa discovery since the last
 * hand-over), first hands it over: CV_FeliCRYPTO_Dispatch parameter 0x0080
 * with its IDm and PMm (16 bytes), time 10, no reply. A negative result is
 * returned; a status word other than 0 returns 0 and the card stays fresh,
 * so the next call hands it over again. Then the request, time 100, reply
 * limit 236:
 *   - key_information low byte not 0: parameter 0x01E2 with IDm, key
 *     information high byte, low byte, data (length + 10 bytes); length above
 *     226 gives CV_SW_FELICA_DATA_LENGTH;
 *   - low byte 0: parameter 0x0186 with IDm and data (length + 8 bytes);
 *     length above 228 gives CV_SW_FELICA_DATA_LENGTH.
 * The length is checked after a pending hand-over, which is sent first.
 * @param[in]  control          (uint8_t) control byte for the crypto
 *                              module; low four bits: its security module
 *                              slot.
 * @param[in]  key_information  (uint16_t) key information (see above).
 * @param[in]  length           (uint32_t) bytes of data.
 * @param[in]  data             (const uint8_t*) length bytes for the module.
 * @param[out] result           (uint8_t*) receives bytes 17 and 18 of the
 *                              module's reply: CV_FELICA_RESULT_SIZE (2)
 *                              bytes.
 * @param[out] status           (uint16_t*) the status word (0 on success).
 * @return 2; 0 when refused (a reply shorter than 19 bytes:
 *         CV_SW_FELICA_MODULE_REPLY); or a negative CV_E_* code.
 */
CV_API int32_t CV_FELICA_MutualAuthentication(uint8_t control, uint16_t key_information, uint32_t length,
                                              const uint8_t* data, uint8_t* result, uint16_t* status);

/**
 * Reads blocks.
 * Plain path (control CV_FELICA_PLAIN, 15): Read Without Encryption (FeliCa
 *   command 0x06): sends code 0x06, IDm and data (length + 9 bytes) with
 *   CV_ISO14443C_Transceive parameter 2000 and time 30. The reply must be 11
 *   to 204 bytes.
 * Crypto path (any other control): CV_FeliCRYPTO_Dispatch parameter 0x0088
 *   with the data unchanged, time 100, reply limit 236. The module's reply
 *   must be 2 to 200 bytes (else CV_SW_FELICA_MODULE_REPLY).
 * @param[in]  control  (uint8_t) CV_FELICA_PLAIN, or the crypto module's
 *                      control byte.
 * @param[in]  length   (uint32_t) bytes of data: plain path below 228 (else
 *                      CV_SW_FELICA_ARGUMENTS), crypto path at most 236 (else
 *                      CV_SW_FELICA_DATA_LENGTH).
 * @param[in]  data     (const uint8_t*) plain path: the parameters after the
 *                      IDm (service count, service code list, block count,
 *                      block list); crypto path: the module's request.
 * @param[out] output   (uint8_t*) plain path: the reply from its first
 *                      status flag on (status flags, block count, blocks), at
 *                      most CV_FELICA_PLAIN_READ_MAX (195) bytes; crypto path:
 *                      the module's reply, at most CV_FELICA_CRYPTO_READ_MAX
 *                      (200) bytes. The buffer must hold the path's largest.
 * @param[out] status   (uint16_t*) the status word (0 on success).
 * @return the number of output bytes; 0 when refused; or a negative CV_E_*
 *         code. A card that refuses the blocks says so in its status flags
 *         (output bytes 0 and 1), with status word 0.
 */
CV_API int32_t CV_FELICA_ReadBlock(uint8_t control, uint32_t length, const uint8_t* data, uint8_t* output,
                                   uint16_t* status);

/**
 * Writes blocks.
 * Plain path (control CV_FELICA_PLAIN, 15): Write Without Encryption (FeliCa
 *   command 0x08): sends code 0x08, IDm and data (length + 9 bytes) with
 *   CV_ISO14443C_Transceive parameter 4000 and time 60. The reply must be 11
 *   bytes.
 * Crypto path (any other control): CV_FeliCRYPTO_Dispatch parameter 0x008A
 *   with the data unchanged, time 100, reply limit 236. The module's reply
 *   must be 2 to 8 bytes (else CV_SW_FELICA_MODULE_REPLY).
 * @param[in]  control  (uint8_t) CV_FELICA_PLAIN, or the crypto module's
 *                      control byte.
 * @param[in]  length   (uint32_t) bytes of data: plain path below 228 (else
 *                      CV_SW_FELICA_ARGUMENTS), crypto path at most 236 (else
 *                      CV_SW_FELICA_DATA_LENGTH).
 * @param[in]  data     (const uint8_t*) plain path: the parameters after the
 *                      IDm (service count, service code list, block count,
 *                      block list, block data); crypto path: the module's
 *                      request.
 * @param[out] flags    (uint8_t*) receives the two status flags (plain: reply
 *                      bytes 9 and 10; crypto: the module's bytes 0 and 1):
 *                      CV_FELICA_RESULT_SIZE (2) bytes.
 * @param[out] status   (uint16_t*) the status word (0 on success).
 * @return 2; 0 when refused; or a negative CV_E_* code. Status flags other
 *         than 0 0 are the card's refusal, with status word 0.
 */
CV_API int32_t CV_FELICA_WriteBlock(uint8_t control, uint32_t length, const uint8_t* data, uint8_t* flags,
                                    uint16_t* status);

/**
 * Request System Code (FeliCa command 0x0C): the card's system codes.
 * Sends code 0x0C and IDm: 9 bytes, with CV_ISO14443C_Transceive parameter
 *   100 and time 2. The reply must be 12 to 42 bytes, and 10 + 2 × its count
 *   byte (byte 9), else CV_SW_FELICA_COUNT. The product is taken whole, not
 *   to 8 bits: a reply claiming 129 systems in 12 bytes is refused, not read
 *   as one system.
 * @param[out] codes   (uint8_t*) receives the system codes, 2 bytes each; at
 *                     least CV_FELICA_SYSTEM_CODES_MAX (32) bytes.
 * @param[out] status  (uint16_t*) the status word (0 on success).
 * @return the number of bytes of system codes; 0 when refused; or a negative
 *         CV_E_* code.
 */
CV_API int32_t CV_FELICA_RequestSystemCode(uint8_t* codes, uint16_t* status);

/**
 * Search Service Code (FeliCa command 0x0A): the area or service at an
 * index of the card's tree; an index past the end answers 0xFFFF.
 * Sends code 0x0A, IDm and the two index bytes: 11 bytes, with
 *   CV_ISO14443C_Transceive parameter 100 and time 2. The reply must be 11 to
 *   13 bytes with an even number of bytes after the IDm, else
 *   CV_SW_FELICA_COUNT.
 * @param[in]  index   (const uint8_t*) the index: 2 bytes, sent in this
 *                     order (low byte first, as the card takes it).
 * @param[out] output  (uint8_t*) receives an area code and its end code (4
 *                     bytes) or a service code (2 bytes), low bytes first;
 *                     at least CV_FELICA_SERVICE_INFO_MAX (4) bytes.
 * @param[out] status  (uint16_t*) the status word (0 on success).
 * @return 2 or 4; 0 when refused; or a negative CV_E_* code.
 */
CV_API int32_t CV_FELICA_SearchServiceCode(const uint8_t* index, uint8_t* output, uint16_t* status);

/* ---------------------------------------------------------------------------
 * Maintenance tools
 * The reader's identity as text, firmware image files and firmware loading.
 *
 * FIRMWARE FILES
 *   Intel HEX (types 00 data, 01 end, 02 segment base; others skipped) or
 *   S-records (S1/S2/S3 data, S9 end; S0, S5, S7, S8 skipped, so an
 *   S-record file needs its S9), upper- or lower-case. A file whose name ends
 *   exactly in ".a04" starts with a raw 120-byte load header. Record
 *   checksums are not verified: check a file before it reaches a reader
 *   (`corvane fw check`). The image starts at address 0; bytes no record
 *   sets are 0xFF. Record addresses are folded: 0x18000-0x27FFF go down by
 *   0x10000, 0x28000-0x37FFF by 0x18000, 0x38000 and above by 0x20000.
 *   A record that is read (Intel, S1/S2/S3, S9) holds at most 51
 *   characters, so at most 20 data bytes (srec_cat's -obs=16 fits); a
 *   longer one, one shorter than its byte count needs, or one with a
 *   character that is not a hex digit makes the file invalid
 *   (CV_E_RECORD_FORMAT). Other tokens (titles, S0 headers) are skipped
 *   whatever their length, and so is a data record whose ':' or 'S' is
 *   damaged or missing; a later record overwrites an earlier one at the
 *   same image address (`corvane fw check` lists both). An image larger
 *   than 16 MiB is refused.
 *   The tools read a firmware file twice (for its size, then its
 *   contents), so it must be a regular file: a directory gives
 *   CV_E_FILE_OPEN with errno EISDIR, a pipe or a device CV_E_FILE_OPEN
 *   before it is opened (a device such as /dev/zero would never end).
 *   Reading stops at 64 MiB, well above the text of the largest image (a
 *   16 MiB image is about 45 MB of Intel HEX): CV_E_FILE_TOO_LARGE.
 *
 * TOOL CRC-16
 *   Reflected polynomial 0x8408, initial value 0xCAFE, no final XOR: no
 *   bytes give 0xCAFE, the three bytes "abc" give 0xF31C.
 *
 * PROGRESS MESSAGE
 *   The tools that take a window post CV_MSG_PROGRESS to it (never send it):
 *   CV_TOOL_ConvertToBinaryFile once (wParam 0, lParam the CRC);
 *   CV_TOOL_LoadFirmware (wParam, lParam):
 *     (0, image CRC)                   before anything is sent;
 *     (n & 0xFF, left * 256 + (blocks & 0xFF))  after block n (from 1) is
 *                                      accepted; left = bytes still to send
 *                                      including that block, blocks =
 *                                      (part length + 511) / 512;
 *     (255, answer)                    after the final command, answer the
 *                                      reader's 2 bytes read big-endian.
 *   Nothing is posted after a failure. wParam 255 is both block 255 and
 *   the final message: the final one comes after the call has returned.
 *   The window argument is the address of the window handle, or null.
 * ------------------------------------------------------------------------- */

/* Result codes of the checks the firmware tools make before anything is
 * written or sent. */
/* clang-format off */
#define CV_E_RECORD_FORMAT (-207) /* a firmware record is longer than 51 characters, shorter than its byte count, or not hexadecimal */
#define CV_E_IMAGE_SHORT (-209) /* the image part is empty or shorter than the bytes its CRC length leaves out */
#define CV_E_OFFSET_RANGE (-211) /* the start offset lies beyond the end of the firmware image */
#define CV_E_IMAGE_MEMORY (-212) /* the firmware image cannot be reserved in memory */
#define CV_E_IMAGE_TOO_LARGE (-213) /* a firmware record address makes the image larger than 16 MiB */
#define CV_E_FILE_TOO_LARGE (-214) /* the firmware file is longer than 64 MiB, more than the text of any firmware image */
/* clang-format on */

/* The progress message of the firmware tools. */
#define CV_MSG_PROGRESS 1026

/* Text buffers of CV_TOOL_GetProductStr and CV_TOOL_GetFirmwareStr: the
 * longest texts with their NUL. */
/* clang-format off */
#define CV_PRODUCT_TEXT_SIZE 140
#define CV_FIRMWARE_TEXT_SIZE 78
/* clang-format on */

/* A window handle of the platform layer (a message-only window there). */
struct HWND__;
typedef struct HWND__* CV_WINDOW;

/**
 * The reader's product as text, lines ending in "\r\n", NUL-terminated:
 * "Product name: <name>\r\n", "Product ID: XX\r\n", "SN: XXX-XXXXX\r\n" and
 * the product's information lines (Hardware, Baudrate, BootConf, Software,
 * Pollmask, AckDelay, Bootloader: each "Name: XX\r\n", one reply byte).
 * Asks CV_Get_SysInfo selector 0; a reader whose answer is not 10 bytes is
 * an older one: "Product name: KV-610/1 reader\r\n", then the SN line when
 * selector 4 answers 4 bytes. Status words are not looked at.
 * @param[out] text  (char*) at least CV_PRODUCT_TEXT_SIZE (140) bytes; no
 *                   size is passed and the library writes up to 140.
 * @return the length of the text without its NUL, or the negative CV_E_*
 *         code of the selector-0 request (text untouched); CV_E_NULL_OUTPUT
 *         for a null text, with nothing sent.
 */
CV_API int32_t CV_TOOL_GetProductStr(char* text);

/**
 * The reader's firmware as text: "Version: ...", "Code size: ...",
 * "Code crc16: XXXX" and "Date: ..." lines ending in "\r\n", NUL-terminated.
 * Asks CV_Get_SysInfo selector 128: a 16-byte answer gives
 * "Version: major.minor.build" (decimal), the code size, its CRC and the
 * packed date as "Date: DD/MM/YYYY"; any other answer is an older reader's
 * text form (version text of up to 12 characters, date text of up to 10).
 * Bytes an answer lacks read as 0.
 * A reader without valid firmware, because a load began and did not
 * complete (its first block overwrites the code), answers with its
 * identity erased: bytes 7 to 15 of the 16-byte form, or 4 to 29 of the
 * text form, all 0xFF; it also sets bit 0 of the last byte of its selector-8
 * answer. The text is then the one line
 * "Firmware: invalid, the reader needs a new load\r\n". A complete load
 * (CV_TOOL_LoadFirmware returning 2) makes the firmware valid again.
 * @param[out] text  (char*) at least CV_FIRMWARE_TEXT_SIZE (78) bytes.
 * @return the length of the text without its NUL, or the negative CV_E_*
 *         code of the request (text untouched); CV_E_NULL_OUTPUT for a null
 *         text, with nothing sent.
 */
CV_API int32_t CV_TOOL_GetFirmwareStr(char* text);

/**
 * Writes a firmware file as a binary firmware file: value (4 bytes), CRC
 * length = part length - 576 (2 bytes), the tool CRC-16 over that many
 * bytes of the part (2 bytes), all big-endian, then the image part from
 * offset to the end of the image. Needs no reader.
 * How the output is written depends on what stands there:
 *   - a regular file, or a name where nothing is yet: symbolic links are
 *     followed to their final target and stay as they are; the target is
 *     written under a temporary name in its own folder and renamed over,
 *     so it appears whole or not at all. A file that was there keeps its
 *     mode, and its owner and group where the process may set them; a new
 *     one gets 0666 less the umask. Other hard links of the old file keep
 *     the old bytes: only the name given gets the new ones.
 *   - a named pipe, a character device (/dev/null, a terminal) or anything
 *     else that is no regular file: written to directly, with no temporary
 *     file and no rename; nothing is replaced or truncated.
 * @param[in] input   (const char*) the firmware file (a ".a04" header is
 *                    skipped).
 * @param[in] output  (const char*) the binary firmware file to write.
 * @param[in] offset  (uint32_t) start offset of the image part.
 * @param[in] value   (uint32_t) the first 4 bytes of the output.
 * @param[in] window  (CV_WINDOW*) receives CV_MSG_PROGRESS (0, CRC) once
 *                    the file is written; null for none.
 * @return 0 when written; CV_E_FILE_OPEN, CV_E_NO_END_RECORD,
 *         CV_E_RECORD_FORMAT, CV_E_IMAGE_TOO_LARGE or CV_E_FILE_TOO_LARGE
 *         for the input;
 *         CV_E_OFFSET_RANGE when offset lies beyond the image,
 *         CV_E_IMAGE_SHORT when the part holds fewer than 576 bytes,
 *         CV_E_IMAGE_MEMORY when the image cannot be reserved (nothing is
 *         written in these cases); CV_E_FILE_CREATE when the output cannot
 *         be created or written, errno telling why (EISDIR for a
 *         directory); no temporary file is left behind.
 */
CV_API int32_t CV_TOOL_ConvertToBinaryFile(const char* input, const char* output, uint32_t offset, uint32_t value,
                                           CV_WINDOW* window);

/**
 * Loads a firmware file into the connected reader; returns when the load
 * has ended. The session must be open and nothing else may talk to the
 * reader meanwhile.
 *
 * The selector-0 answer decides the start offset of the image part sent:
 * not 10 bytes (older readers) 0x1000; product 0x50 0x2000; 0x51 0x5000;
 * 0x52 or 0x5A 0x1000 (hardware then counts as 0x20); other products by the
 * hardware byte (reply byte 6): 0x11, 0x12, 0x14, 0x20 0x1400; 0x13, 0x15
 * 0x1000; any other: CV_E_READER_KIND before the file is opened. The CRC
 * length leaves 576 bytes of the part out for product 0x51 and hardware
 * 0x11 and 0x14, 7680 for hardware 0x15, none otherwise (kept to 16 bits).
 * Then: selector 8 (8 bytes), CV_Set_SysModes(3) unless the hardware byte
 * is 0, the part in blocks of 512 bytes through CVTL_Transceive (code 0,
 * control 0, reply time 10, the block index & 0xFF as the frame's sequence
 * byte; accepted when the result and the status word are 0), and the final
 * command (code 0, control 1, reply time 100, 2-byte answer): a 9-byte
 * short record (products 0x50, 0x52, 0x5A, hardware 0x15: version, build,
 * CRC length, CRC and packed date from the ".a04" header) or the 128-byte
 * long record (selector-8 bytes 0-3, CRC length, CRC, the 120-byte header,
 * 0xFF for files without one).
 *
 * The file is checked whole before anything is sent: no block goes out for
 * a file that fails a check.
 * @param[in] path    (const char*) the firmware file.
 * @param[in] window  (CV_WINDOW*) receives CV_MSG_PROGRESS; after each
 *                    block the messages waiting for it are dispatched when
 *                    it belongs to the calling thread (at most 4096 per
 *                    block, so a window that keeps posting to itself cannot
 *                    hold the load). Null for none.
 * @return 2 after a complete load. A reader's refusal: CV_E_LOAD_F4
 *         (status 0x00F4, the CRC did not match), CV_E_LOAD_F1 (0x00F1, a
 *         block out of order), CV_E_LOAD_STATUS (another status word), by
 *         the status word of the exchange that ended the load; otherwise
 *         that exchange's result (a negative CV_E_* code, or a selector-8
 *         byte count other than 8, or a final answer other than 2 bytes).
 *         CV_E_READER_KIND for a reader of unknown kind. For the file, with
 *         nothing sent after the identity questions (selector 0): CV_E_FILE_OPEN,
 *         CV_E_NO_END_RECORD, CV_E_RECORD_FORMAT, CV_E_IMAGE_TOO_LARGE,
 *         CV_E_FILE_TOO_LARGE, CV_E_OFFSET_RANGE (the
 *         image ends below the start offset), CV_E_IMAGE_SHORT (an empty
 *         part, which would leave the reader without code, or a part shorter
 *         than the 576 or 7680 bytes its CRC length leaves out),
 *         CV_E_IMAGE_MEMORY.
 */
CV_API int32_t CV_TOOL_LoadFirmware(const char* path, CV_WINDOW* window);

/* ---------------------------------------------------------------------------
 * Progress windows
 * A window for the progress messages of the firmware tools, for programs
 * that have no window of the platform layer of their own. The window has no
 * pixels: it is a queue whose messages go to the caller's function when
 * they are dispatched, on the thread that made the window.
 *
 * CV_TOOL_LoadFirmware dispatches the waiting messages after each block
 * when the window belongs to the calling thread, so the function sees the
 * blocks as they go; the final message (wParam 255) is posted last and
 * waits until CV_TOOL_DispatchProgress() is called after the load.
 *   CV_WINDOW window = CV_TOOL_CreateProgressWindow(on_progress, &state);
 *   int32_t result = CV_TOOL_LoadFirmware(path, &window);
 *   CV_TOOL_DispatchProgress(window);
 *   CV_TOOL_DestroyProgressWindow(window);
 * A window may be used by one thread at a time: the one that made it.
 * ------------------------------------------------------------------------- */

/* The caller's function for the messages of a progress window.
 * @param[in] context  the context given to CV_TOOL_CreateProgressWindow.
 * @param[in] message  the message number (CV_MSG_PROGRESS).
 * @param[in] w_param  the message's wParam (PROGRESS MESSAGE above).
 * @param[in] l_param  the message's lParam. */
typedef void (*CV_PROGRESS_CALLBACK)(void* context, uint32_t message, uintptr_t w_param, intptr_t l_param);

/**
 * Makes a progress window owned by the calling thread.
 * @param[in] callback  (CV_PROGRESS_CALLBACK) called for each message when
 *                      it is dispatched; must not be null.
 * @param[in] context   (void*) passed to callback unchanged; may be null.
 * @return the window's handle; null when callback is null or the window
 *         cannot be made.
 */
CV_API CV_WINDOW CV_TOOL_CreateProgressWindow(CV_PROGRESS_CALLBACK callback, void* context);

/**
 * Dispatches the messages waiting for a progress window, oldest first,
 * calling its function for each; returns when none is left. Call it on the
 * thread that made the window.
 * @param[in] window  (CV_WINDOW) a window of CV_TOOL_CreateProgressWindow.
 * @return the number of messages dispatched; 0 when none was waiting, and
 *         when window is not a live progress window of the calling thread
 *         (its messages then stay where they are).
 */
CV_API int32_t CV_TOOL_DispatchProgress(CV_WINDOW window);

/**
 * Destroys a progress window: its waiting messages are dropped, and later
 * posts to it are refused (a tool given its old handle posts nothing).
 * @param[in] window  (CV_WINDOW) a window of CV_TOOL_CreateProgressWindow.
 * @return 1 when the window was destroyed; 0 when it was not a live window.
 */
CV_API int32_t CV_TOOL_DestroyProgressWindow(CV_WINDOW window);

#ifdef __cplusplus
}
#endif

#endif /* WCE_CORVANE_H */
