// The status words this project knows, once: the reader's general words and
// the card helpers' own (the public header's CV_SW_*), the MIFARE status
// bytes the reader answers its MIFARE commands with, and the common ISO/IEC
// 7816-4 words that cards and the reader answer with. Each has a name, a
// short text and, where one helps, a hint at what to do. The library answers
// CV_Get_StatusText from it, the command-line tool names statuses with it,
// the Python module's errors ask the library, and the Wireshark dissector's
// names are generated from it; a test holds the header's CV_SW_* to it.
#pragma once

#include <cstdint>
#include <span>

// X(word, name, text, hint): the public header's CV_SW_* words, under the
// header's names, with the header's comment as their text ("" for no hint).
// A new word of the header is one line here and its #define there.
// clang-format off
#define CORVANE_HEADER_STATUS_WORD_LIST(X)                                                                             \
  X(0x0000, CV_SW_NONE, "MIFARE, FeliCa and ISO 15693 success; a reader allowed to stay silent did", "")               \
  X(0x9000, CV_SW_OK, "Calypso and ISO 7816 success", "")                                                              \
  X(0x6400, CV_SW_NO_CARD, "no card answered in the field", "place the card flat on the reader and keep it there")     \
  X(0x6581, CV_SW_CARD_MUTE, "the card stopped answering; read as no card too",                                        \
    "the card left the field or moved: keep it still on the reader")                                                   \
  X(0x0103, CV_SW_NO_REPEAT, "the reader cannot send its last answer again", "")                                       \
  X(0x00B8, CV_SW_MIFARE_SECTOR, "OpenSector: sector number above 39", "")                                             \
  X(0x00B9, CV_SW_MIFARE_RECORD_SIZE, "SetTrailer: record size is not 17", "")                                         \
  X(0x00BA, CV_SW_MIFARE_ACCESS_VALUE, "SetTrailer: an access value above 7", "")                                      \
  X(0x00BB, CV_SW_MIFARE_RANGE, "block range invalid, or no sector opened yet", "")                                    \
  X(0x00BC, CV_SW_MIFARE_CAPACITY, "output or result buffer too small", "")                                            \
  X(0x00BD, CV_SW_MIFARE_LENGTH, "input length does not match the number of blocks", "")                               \
  X(0x00BE, CV_SW_MIFARE_NOT_VALUE, "the block read is not a valid value block",                                       \
    "write a value block there first (a value set)")                                                                   \
  X(0x00BF, CV_SW_MIFARE_OPERATION, "unknown counter operation", "")                                                   \
  X(0x1100, CV_SW_FELICA_DATA_LENGTH, "crypto path: the caller's data is too long", "")                                \
  X(0x1101, CV_SW_FELICA_MODULE_REPLY, "crypto path: the module's reply length is out of range", "")                   \
  X(0x1200, CV_SW_FELICA_ARGUMENTS, "the caller's arguments are refused (nothing sent)", "")                           \
  X(0x1201, CV_SW_FELICA_REPLY_LENGTH, "plain path: the card's reply has the wrong length", "")                        \
  X(0x1202, CV_SW_FELICA_RESPONSE_CODE, "plain path: the reply's response code is not the command's", "")              \
  X(0x1203, CV_SW_FELICA_IDM, "plain path: the reply's IDm is not the remembered card's",                              \
    "another FeliCa card answered: keep one card in the field")                                                        \
  X(0x1204, CV_SW_FELICA_COUNT, "plain path: a count in the reply disagrees with its length or the request", "")
// clang-format on

// X(word, name, text, hint): the other words, by the names this project
// gives them. The MIFARE status bytes are the reader's answers to its MIFARE
// commands; the block helpers keep their low byte per block.
// clang-format off
#define CORVANE_OTHER_STATUS_WORD_LIST(X)                                                                              \
  X(0x00C1, SW_MIFARE_NOT_AUTHENTICATED, "no card selected, or no sector authenticated since",                         \
    "a card that left the field must be selected and its sector opened again")                                         \
  X(0x00C2, SW_MIFARE_AUTHENTICATION, "authentication refused: the key is not the sector's",                           \
    "load the sector's key into a key slot (mifare load-key) and name that slot and whether it is key A or B")         \
  X(0x00C3, SW_MIFARE_KEY_SLOT_EMPTY, "the key slot is empty", "load a key into the slot first (mifare load-key)")     \
  X(0x00C4, SW_MIFARE_OTHER_SECTOR, "the block is outside the authenticated sector", "")                               \
  X(0x00C5, SW_MIFARE_ACCESS_DENIED, "the access conditions forbid this for the key used",                             \
    "the sector trailer's access conditions say which key each operation needs (mifare trailer get)")                  \
  X(0x00C6, SW_MIFARE_NOT_VALUE_BLOCK, "the block is not a value block",                                               \
    "write a value block there first (a value set)")                                                                   \
  X(0x00C7, SW_MIFARE_ACCESS_BYTES, "the trailer's access bytes contradict their inverted copies", "")                 \
  X(0x00C8, SW_MIFARE_NOTHING_TO_TRANSFER, "a transfer that does not follow an increment, decrement or restore", "")   \
  X(0x6281, SW_DATA_CORRUPTED, "part of the returned data may be corrupted", "")                                       \
  X(0x6282, SW_END_OF_FILE, "end of file or record reached before all bytes asked for were read", "")                  \
  X(0x6283, SW_FILE_DEACTIVATED, "the selected file is deactivated", "")                                               \
  X(0x6300, SW_VERIFY_FAILED, "verification failed", "")                                                               \
  X(0x6700, SW_WRONG_LENGTH, "wrong length", "the command's data or expected length does not suit the command")       \
  X(0x6881, SW_LOGICAL_CHANNEL, "logical channel not supported", "")                                                   \
  X(0x6882, SW_SECURE_MESSAGING, "secure messaging not supported", "")                                                 \
  X(0x6981, SW_INCOMPATIBLE_FILE, "command incompatible with the file structure", "")                                  \
  X(0x6982, SW_SECURITY_STATUS, "security status not satisfied",                                                       \
    "the command needs an authentication or a secure session first")                                                   \
  X(0x6983, SW_AUTHENTICATION_BLOCKED, "authentication method blocked", "")                                            \
  X(0x6984, SW_DATA_INVALIDATED, "referenced data invalidated", "")                                                    \
  X(0x6985, SW_CONDITIONS_OF_USE, "conditions of use not satisfied",                                                   \
    "select the application first, or use a card that has it")                                                       \
  X(0x6986, SW_COMMAND_NOT_ALLOWED, "command not allowed (no current file)", "")                                       \
  X(0x6A80, SW_WRONG_DATA, "incorrect parameters in the data field", "")                                               \
  X(0x6A81, SW_FUNCTION_NOT_SUPPORTED, "function not supported", "")                                                   \
  X(0x6A82, SW_FILE_NOT_FOUND, "file or application not found", "")                                                    \
  X(0x6A83, SW_RECORD_NOT_FOUND, "record not found", "")                                                               \
  X(0x6A84, SW_NOT_ENOUGH_MEMORY, "not enough memory space in the file", "")                                           \
  X(0x6A86, SW_WRONG_P1_P2, "incorrect parameters P1-P2", "")                                                          \
  X(0x6A88, SW_DATA_NOT_FOUND, "referenced data not found", "")                                                        \
  X(0x6B00, SW_WRONG_PARAMETERS, "wrong parameters P1-P2", "")                                                         \
  X(0x6D00, SW_INSTRUCTION_NOT_SUPPORTED, "instruction code not supported or invalid",                                 \
    "the reader or the card does not know this command")                                                              \
  X(0x6E00, SW_CLASS_NOT_SUPPORTED, "class not supported", "")                                                         \
  X(0x6F00, SW_NO_PRECISE_DIAGNOSIS, "no precise diagnosis (the reader: e.g. no security module in that slot)", "")
// clang-format on

// X(word, mask, name, text, hint): words whose low bits carry a number; a
// word belongs when (status & mask) == word. Looked up after the exact words.
// clang-format off
#define CORVANE_STATUS_WORD_RANGE_LIST(X)                                                                              \
  X(0x6100, 0xFF00, SW_MORE_DATA, "more response bytes are available (their count in the low byte)", "")              \
  X(0x63C0, 0xFFF0, SW_VERIFY_TRIES_LEFT, "verification failed (the tries left in the low 4 bits)", "")                \
  X(0x6C00, 0xFF00, SW_WRONG_EXPECTED_LENGTH, "wrong expected length (the right one in the low byte)", "")             \
  X(0x6F00, 0xFF00, SW_TAG_ERROR, "the ISO 15693 tag answered with an error (its error code in the low byte)", "")
// clang-format on

namespace corvane::protocol {

struct StatusWordInfo {
  uint16_t word;
  uint16_t mask;     // 0xFFFF for one word
  const char* name;  // "CV_SW_OK", "SW_WRONG_LENGTH"
  const char* text;  // what it means
  const char* hint;  // what to do about it; "" when nothing helps
};

// Every entry: the exact words first (the header's, then the others), then
// the ranges.
std::span<const StatusWordInfo> StatusWords();

// The entry a status word belongs to: its exact entry, else its range; null
// for a word this project does not know.
const StatusWordInfo* FindStatusWord(uint16_t status);

}  // namespace corvane::protocol
