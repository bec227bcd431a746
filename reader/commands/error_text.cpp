// Texts for the library result codes. Keep this table in step with the
// CV_E_* codes of wce_corvane.h: a code added there needs its text here.
#include <cstdint>

#include "wce_corvane.h"

namespace {

struct ErrorText {
  int32_t code;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {CV_E_PROPERTY_INPUT, "card property: neither input is recognised"},
    {CV_E_PROPERTY_OUTPUT, "card property: an output argument is missing"},
    {CV_E_CARD_TYPE, "discovery reply with an unknown card type code"},
    {CV_E_TIME_BUDGET, "time budget used up without an accepted card"},
    {CV_E_BUDGET_RANGE, "time budget, pause or their relation out of range"},
    {CV_E_NOT_ISO14443_4, "the card cannot take ISO/IEC 14443-4 commands"},
    {CV_E_DISCOVERY, "the discovery exchange failed"},
    {CV_E_SELECTION, "a selection exchange failed"},
    {CV_E_PORT_OPEN, "opening the port failed"},
    {CV_E_NO_ANSWER, "no answer from the reader"},
    {CV_E_LENGTH, "request over 512 data bytes, or answer longer than the reply buffer"},
    {CV_E_CHECK, "answer check byte mismatch"},
    {CV_E_WRITE_SHORT, "the port wrote fewer bytes than the frame holds"},
    {CV_E_HEADER, "answer header incomplete"},
    {CV_E_BAUD, "changing the host baud rate failed"},
    {CV_E_DATA, "answer data incomplete"},
    {CV_E_TRAILER, "answer trailer incomplete"},
    {CV_E_PORT, "the port reported an error on a write or a read"},
    {CV_E_DEVICE_INDEX, "USB device index not below the device count"},
    {CV_E_NOT_OPEN, "no session is open"},
    {CV_E_KEYSTREAM, "the link keystream could not be created"},
    {CV_E_FILE_OPEN, "the firmware file cannot be opened"},
    {CV_E_IMAGE_SIZE, "no image size argument was given"},
    {CV_E_RECORD_RANGE, "a data record ends beyond the image size"},
    {CV_E_NO_END_RECORD, "the firmware file ended without an end record"},
    {CV_E_LOAD_F4, "the reader refused the firmware load (status word 0x00F4)"},
    {CV_E_LOAD_F1, "the reader refused the firmware load (status word 0x00F1)"},
    {CV_E_LOAD_STATUS, "the reader refused the firmware load"},
    {CV_E_READER_KIND, "the reader is of a kind the firmware loader does not know"},
    {CV_E_FILE_CREATE, "the binary firmware file cannot be created"},
};

}  // namespace

extern "C" CV_API const char* CV_Get_ErrorText(int32_t code) {
  if (code >= 0) return "success";
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return "unknown result code";
}
