// The library's result codes, once: X(code, name, text). CV_Get_ErrorText
// answers with the text; the public header defines each name with its code
// and the same text as comment, which a build check (the code) and a test
// (name and text) hold to this list. A new code is one line here and its
// #define in the header.
#pragma once

// clang-format off
#define CORVANE_RESULT_CODE_LIST(X)                                                                                              \
  /* The link and the session. */                                                                                                \
  X(-100, CV_E_PORT_OPEN, "opening the port failed")                                                                             \
  X(-101, CV_E_NO_ANSWER, "no answer from the reader before the deadline")                                                       \
  X(-102, CV_E_LENGTH, "request data missing or over 512 bytes, or answer over the reply limit")                                 \
  X(-103, CV_E_CHECK, "answer check byte mismatch")                                                                              \
  X(-104, CV_E_WRITE_SHORT, "the port wrote fewer bytes than the frame holds")                                                   \
  X(-105, CV_E_HEADER, "answer header incomplete")                                                                               \
  X(-108, CV_E_BAUD, "changing the host baud rate failed")                                                                       \
  X(-111, CV_E_DATA, "answer data incomplete")                                                                                   \
  X(-112, CV_E_TRAILER, "answer trailer incomplete")                                                                             \
  X(-113, CV_E_PORT, "the port reported an error on a write or a read")                                                          \
  X(-114, CV_E_DEVICE_INDEX, "USB device index not below the device count")                                                      \
  X(-115, CV_E_NOT_OPEN, "no session is open: call CV_Init_Library first")                                                       \
  X(-116, CV_E_KEYSTREAM, "the link keystream could not be created")                                                             \
  X(-117, CV_E_DEVICE_NAME, "not a serial port number, or not a device path or entry name")                                     \
  X(-118, CV_E_BUSY, "another thread of the program is in an exchange with the reader: one at a time")                           \
  /* The Calypso card operations. */                                                                                             \
  X(-1, CV_E_PROPERTY_INPUT, "card property: neither input is recognised")                                                       \
  X(-2, CV_E_PROPERTY_OUTPUT, "card property: an output argument is missing")                                                    \
  X(-5, CV_E_CARD_TYPE, "discovery reply with an unknown card type code")                                                        \
  X(-6, CV_E_TIME_BUDGET, "time budget used up without an accepted card")                                                        \
  X(-7, CV_E_BUDGET_RANGE, "time budget, pause or their relation out of range")                                                  \
  X(-8, CV_E_NOT_ISO14443_4, "the card cannot take ISO/IEC 14443-4 commands")                                                    \
  X(-9, CV_E_NULL_OUTPUT, "an output argument is null")                                                                          \
  X(-13, CV_E_DISCOVERY, "the discovery exchange failed")                                                                        \
  X(-14, CV_E_SELECTION, "a selection exchange failed")                                                                          \
  /* The firmware tools. */                                                                                                      \
  X(-200, CV_E_FILE_OPEN, "the firmware file cannot be opened")                                                                  \
  X(-201, CV_E_IMAGE_SIZE, "no image size argument was given")                                                                   \
  X(-202, CV_E_RECORD_RANGE, "a data record ends beyond the image size")                                                         \
  X(-203, CV_E_NO_END_RECORD, "the firmware file ended without an end record")                                                   \
  X(-204, CV_E_LOAD_F4, "the reader refused the firmware load (status word 0x00F4)")                                             \
  X(-205, CV_E_LOAD_F1, "the reader refused the firmware load (status word 0x00F1)")                                             \
  X(-206, CV_E_LOAD_STATUS, "the reader refused the firmware load (another status word)")                                        \
  X(-207, CV_E_RECORD_FORMAT, "a firmware record is longer than 51 characters, shorter than its byte count, or not hexadecimal") \
  X(-208, CV_E_READER_KIND, "the reader is of a kind the firmware loader does not know")                                         \
  X(-209, CV_E_IMAGE_SHORT, "the image part is empty or shorter than the bytes its CRC length leaves out")                       \
  X(-210, CV_E_FILE_CREATE, "the binary firmware file cannot be created")                                                        \
  X(-211, CV_E_OFFSET_RANGE, "the start offset lies beyond the end of the firmware image")                                       \
  X(-212, CV_E_IMAGE_MEMORY, "the firmware image cannot be reserved in memory")                                                  \
  X(-213, CV_E_IMAGE_TOO_LARGE, "a firmware record address makes the image larger than 16 MiB")                                 \
  X(-214, CV_E_FILE_TOO_LARGE, "the firmware file is longer than 64 MiB, more than the text of any firmware image")
// clang-format on
