/*
 * read_card: opens a session on a reader, discovers a card, selects its
 * Calypso application and prints the records of one file.
 *
 *   read_card [PORT [SFI]]     PORT: as corvane --port takes it (default SER1):
 *                              SER1-SER9, COM1-COM100, USB, USB0-USB8, a
 *                              device with a '/' (a tty path such as
 *                              /dev/ttyUSB0, a reader on the network such as
 *                              rfc2217://HOST:PORT), or the library's number;
 *                              SFI: the file, in hex (default 07)
 *
 * Exit status: 0 the file was read, 1 no card, 2 a failure.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wce_corvane.h>

#define DISCOVER_TIME 10 /* units of 10 ms */
#define RECORD_SIZE 29
#define MAX_RECORDS 31
#define SW_NO_RECORD 0x6A83

static void print_hex(const char* label, const uint8_t* bytes, int32_t count) {
  int32_t i;
  printf("%s", label);
  for (i = 0; i < count; ++i) printf(" %02X", bytes[i]);
  printf("\n");
}

/* A failure of the library, in its own words. */
static int failed(const char* what, int32_t result, uint16_t status) {
  if (result < 0) {
    fprintf(stderr, "read_card: %s failed: %s (%d)\n", what, CV_Get_ErrorText(result), (int)result);
  } else {
    fprintf(stderr, "read_card: %s refused: status word %04X\n", what, (unsigned)status);
  }
  return 2;
}

/* The number that digits writes (1 to 3 digits, no leading zero), or -1. */
static int number_of(const char* digits) {
  size_t length = strlen(digits), i;
  if (length == 0 || length > 3 || (length > 1 && digits[0] == '0')) return -1;
  for (i = 0; i < length; ++i)
    if (!isdigit((unsigned char)digits[i])) return -1;
  return atoi(digits);
}

/* The port number to open for a name as corvane --port takes it: SER1-SER9
 * (101-109), COM1-COM100 (1-100), USB (0: every USB device), in any case,
 * with a trailing ':' or a leading "\\.\"; a device with a '/' (a tty
 * path, a network address) or one USB device USB0-USB8 opens on port 1, mapped to it with
 * CV_Set_PortDevice; a bare number is the library's port number. -1 for
 * a name that is none of these. */
static int32_t port_of(const char* name) {
  char text[16];
  char* t = text;
  size_t length = strlen(name), i;
  int n;
  if (strchr(name, '/') != NULL) return CV_Set_PortDevice(1, name) == 0 ? 1 : -1;
  if (length >= sizeof text) return -1;
  for (i = 0; i <= length; ++i) text[i] = (char)toupper((unsigned char)name[i]);
  if (strncmp(t, "\\\\.\\", 4) == 0) t += 4;
  length = strlen(t);
  if (length > 0 && t[length - 1] == ':') t[--length] = '\0';
  if (strcmp(t, "USB") == 0) return 0;
  if (strncmp(t, "USB", 3) == 0) {
    n = number_of(t + 3);
    return n >= 0 && n <= 8 && CV_Set_PortDevice(1, t) == 0 ? 1 : -1;
  }
  if (strncmp(t, "SER", 3) == 0) {
    n = number_of(t + 3);
    return n >= 1 && n <= 9 ? 100 + n : -1;
  }
  if (strncmp(t, "COM", 3) == 0) {
    n = number_of(t + 3);
    return n >= 1 && n <= 100 ? n : -1;
  }
  n = number_of(t);
  return n >= 0 && n <= 109 ? n : -1;
}

static int read_card(uint8_t sfi) {
  /* The demo's poll list: header, each card type twice, end. */
  static const uint8_t poll[] = {0x50, 0x50, 0x00, 1, 1, 2, 2, 3, 3, 6, 6, 5, 5, 4, 4, 7, 7, 0x00};
  static const uint8_t aid[] = {'1', 'T', 'I', 'C', '.', 'I', 'C', 'A'};
  uint8_t reply[512];
  uint8_t request[2];
  uint16_t status = 0;
  int32_t result;
  int record;

  result = CV_SCARD_Discover(0, 0, sizeof poll, poll, DISCOVER_TIME, 64, reply, &status);
  if (result < 0) return failed("the discovery", result, status);
  if (result == 0) {
    fprintf(stderr, "read_card: no card in the field (status word %04X)\n", (unsigned)status);
    return 1;
  }
  printf("card type %u\n", (unsigned)reply[0]);
  print_hex("discovery reply:", reply, result);

  /* The application by name (P1 0x04). */
  result = CV_CALYPSO_Select(0, 0x0400, sizeof aid, aid, 255, reply, &status);
  if (result < 0 || status != CV_SW_OK) return failed("selecting 1TIC.ICA", result, status);
  print_hex("application FCI:", reply, result);

  /* Plain reads (no security module): the record size and one record
   * number each, until the card says there is no such record. */
  for (record = 1; record <= MAX_RECORDS; ++record) {
    char label[32];
    request[0] = RECORD_SIZE;
    request[1] = (uint8_t)record;
    result = CV_CALYPSO_ReadRecords(15, sfi, sizeof request, request, sizeof reply, reply, &status);
    if (result >= 0 && status == SW_NO_RECORD && record > 1) break;
    if (result < 0 || status != CV_SW_OK) return failed("reading the file", result, status);
    sprintf(label, "file %02X record %d:", (unsigned)sfi, record);
    print_hex(label, reply, result);
  }
  return 0;
}

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "SER1";
  int32_t port = port_of(name);
  uint8_t sfi = argc > 2 ? (uint8_t)strtoul(argv[2], NULL, 16) : 0x07;
  uint16_t status = 0;
  int32_t opened;
  int exit_status;
  char diagnostic[512];

  if (argc > 3 || port < 0) {
    fprintf(stderr,
            "usage: read_card [PORT [SFI]]\n"
            "  PORT: SER1-SER9, COM1-COM100, USB, USB0-USB8, a tty path such as /dev/ttyUSB0,\n"
            "        a reader on the network (rfc2217://HOST:PORT), or the library's port number\n"
            "        (default SER1)\n"
            "  SFI:  the file to read, in hex (default 07)\n");
    return 2;
  }
  printf("libWCE_Corvane %s (header %d.%d.%d)\n", CV_Get_VersionText(), CV_VERSION_MAJOR, CV_VERSION_MINOR,
         CV_VERSION_PATCH);
  /* A tty path or a network address opens on port 1 through an entry of
   * the program's own. */
  if (argc > 1 && strchr(argv[1], '/') != NULL) {
    port = 1;
    if (CV_Set_PortDevice(port, argv[1]) != 0) {
      fprintf(stderr, "read_card: %s: %s\n", argv[1], CV_Get_ErrorText(CV_E_DEVICE_NAME));
      return 2;
    }
  }
  opened = CV_Init_Library(port, 0);
  if (opened != 0) {
    fprintf(stderr, "read_card: cannot open the reader on %s: %s\n", name,
            opened < 0 ? CV_Get_ErrorText(opened) : "the reader's serial number answer is not 4 bytes");
    /* Where the name led and what stood in the way. */
    if (CV_Get_PortDiagnostic(diagnostic, sizeof diagnostic) > 0) fprintf(stderr, "read_card: %s\n", diagnostic);
    return 2;
  }
  exit_status = read_card(sfi);
  CV_Set_RFDriver(CV_RF_OFF, &status);
  CV_Exit_Library();
  return exit_status;
}
