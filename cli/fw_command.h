// corvane fw: firmware image files and loading them into the reader.
//   fw check FILE            the image's span, size and CRCs, no reader
//   fw convert IN OUT        the binary firmware file
//   fw load FILE             into the reader, with a progress bar
// Every record's checksum is verified first (the library does not look at
// them) unless --ignore-checksums, so a corrupted file never reaches a reader.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace corvane::cli {

struct CheckOptions {
  std::string file;
  std::string offset = "0";
  bool ignore_checksums = false;
  bool json = false;
};

struct ConvertOptions {
  std::string input;
  std::string output;
  std::string offset = "0";
  std::string value = "0";
  bool ignore_checksums = false;
  bool force = false;  // convert a file whose check found doubts (FileFindings)
  bool json = false;
};

struct LoadOptions {
  std::string file;
  std::string port = "SER1";
  bool yes = false;
  bool ignore_checksums = false;
  bool force = false;  // load a file whose check found doubts (FileFindings)
  bool json = false;
};

// Each writes results to out and progress, questions and errors to err;
// returns the exit status (0 done, 2 refused or failed). With json the
// results are one JSON document on out at the end (with the error as its
// member "error" when there was one, else the error as an object on err),
// and a load's progress shows only as a terminal's bar.

// "1 block", "3 blocks".
std::string BlocksText(uint32_t count);
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);
int RunConvert(const ConvertOptions& options, std::ostream& out, std::ostream& err);
int RunLoad(const LoadOptions& options, std::istream& in, std::ostream& out, std::ostream& err, bool terminal);

}  // namespace corvane::cli
