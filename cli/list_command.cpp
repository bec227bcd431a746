#include "cli/list_command.h"

#include <dirent.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/port_name.h"
#include "cli/port_option.h"
#include "cli/reader_session.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

constexpr uint16_t kSerialSelector = 4;
constexpr uint16_t kSysInfoLimit = 128;

struct Entry {
  std::string name;
  std::string state;  // why it cannot open, "" when nothing shows
};

// SER2 before SER10: letters, then the number, then the rest.
bool NaturalLess(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    size_t letters = 0;
    while (letters < s.size() && std::isalpha(static_cast<unsigned char>(s[letters]))) ++letters;
    size_t digits = letters;
    while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits]))) ++digits;
    const unsigned long number =
        digits > letters ? std::stoul(s.substr(letters, std::min<size_t>(digits - letters, 9))) : 0;
    return std::make_tuple(s.substr(0, letters), digits > letters, number, s.substr(digits));
  };
  return split(a) < split(b);
}

// The entry's port when it names one that the library opens: the name as
// the library writes its entries (capitals and digits, no "\\.\" or ':')
// and a port of its own, not the USB link over every entry.
bool NamesAPort(const std::string& name) {
  const bool entry_name = std::all_of(name.begin(), name.end(),
                                      [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
  return entry_name && name != "USB" && ParsePortName(name);
}

// A text of the library's that the caller's buffer takes: asked again with
// a buffer of the whole length when the first was too small.
template <typename Get>
std::string LibraryText(Get get) {
  std::string text(256, '\0');
  for (;;) {
    const int32_t length = get(text.data(), static_cast<uint32_t>(text.size()));
    if (length < 0) return {};
    if (static_cast<size_t>(length) < text.size()) {
      text.resize(static_cast<size_t>(length));
      return text;
    }
    text.assign(static_cast<size_t>(length) + 1, '\0');
  }
}

struct DeviceFolder {
  std::string path;
  uint32_t source = CV_FOLDER_DEFAULT;
};

DeviceFolder CurrentDeviceFolder() {
  DeviceFolder folder;
  folder.path = LibraryText([&](char* text, uint32_t size) { return CV_Get_DeviceFolder(text, size, &folder.source); });
  return folder;
}

// "/tmp/d (from CORVANE_DEVICES)": the folder as the library's messages
// name it.
std::string FolderText(const DeviceFolder& folder) {
  return folder.path + (folder.source == CV_FOLDER_ENVIRONMENT ? " (from CORVANE_DEVICES)"
                                                               : " (the default; CORVANE_DEVICES is not set)");
}

// "reader 12345678" (", network round trip 0.21 ms" for an entry naming a
// reader on the network), or why there is none.
std::string Probe(const std::string& name) {
  // Held while the reader is open, so that Ctrl-C closes it again.
  StopSignals signals;
  const int32_t opened = OpenReader(name);
  if (opened != 0) {
    char diagnostic[1024] = {};
    CV_Get_PortDiagnostic(diagnostic, sizeof diagnostic);
    if (opened == CV_E_PORT_OPEN) return std::string("not opened: ") + diagnostic;
    return opened < 0 ? std::string("no reader: ") + CV_Get_ErrorText(opened) + " (" + std::to_string(opened) + ")"
                      : "no reader: a serial number answer of " + std::to_string(opened) + " bytes";
  }
  uint8_t serial[kSysInfoLimit];
  uint16_t status = 0;
  const int32_t got = CV_Get_SysInfo(kSerialSelector, serial, &status);
  const int32_t round_trip = CV_Get_LinkRoundTrip();
  CV_Exit_Library();
  NoteSessionClosed(name, false);
  if (got != 4) {
    return got < 0 ? std::string("no serial number: ") + CV_Get_ErrorText(got) + " (" + std::to_string(got) + ")"
                   : "no serial number: an answer of " + std::to_string(got) + " bytes";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", serial[0], serial[1], serial[2], serial[3]);
  std::string reader = std::string("reader ") + text;
  if (round_trip > 0) {
    std::snprintf(text, sizeof text, ", network round trip %.2f ms", static_cast<double>(round_trip) / 1000.0);
    reader += text;
  }
  return reader;
}

}  // namespace

ListOutcome RunList(bool probe) {
  ListOutcome outcome;
  const DeviceFolder folder = CurrentDeviceFolder();
  DIR* dir = ::opendir(folder.path.c_str());
  if (dir == nullptr) {
    const int error = errno;
    if (error == ENOENT) {
      outcome.exit_status = 1;
      outcome.error = "corvane: no device folder " + FolderText(folder) +
                      ": make it and link each reader's tty there, e.g. ln -s /dev/ttyUSB0 " + folder.path + "/SER1";
    } else {
      outcome.error = "corvane: cannot read the device folder " + FolderText(folder) + ": " + std::strerror(error);
    }
    return outcome;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), NaturalLess);

  outcome.out = "Devices in " + FolderText(folder) + ":\n";
  if (names.empty()) {
    outcome.out += "  none\n";
    outcome.exit_status = 1;
    return outcome;
  }
  size_t width = 0;
  for (const std::string& name : names) width = std::max(width, name.size());
  std::string dir_path = folder.path;
  if (!dir_path.ends_with('/')) dir_path.push_back('/');
  for (const std::string& name : names) {
    if (StopSignal() != 0) break;  // Ctrl-C during a probe
    const std::string path = dir_path + name;
    std::string line = "  " + name + std::string(width - name.size(), ' ');
    const std::string chain =
        LibraryText([&](char* text, uint32_t size) { return CV_Get_DeviceLink(path.c_str(), text, size); });
    line += chain.empty() ? "   (not a link)" : " → " + chain;
    std::string state =
        LibraryText([&](char* text, uint32_t size) { return CV_Get_DeviceProblem(path.c_str(), text, size); });
    if (!NamesAPort(name)) {
      state = "not a port name (the library opens SER1-SER9, COM1-COM100, USB0-USB8)" +
              (state.empty() ? std::string() : "; " + state);
    } else if (probe && state.empty()) {
      state = Probe(name);
    }
    if (!state.empty()) line += "  " + state;
    outcome.out += line + "\n";
  }
  outcome.exit_status = 0;
  return outcome;
}

void AddListCommand(CLI::App& root, CommandList& commands) {
  auto probe = std::make_shared<bool>(false);
  CLI::App* list = root.add_subcommand("list", "List the device folder's entries and where they lead");
  list->add_flag("--probe", *probe,
                 "Open each device that names a port and ask its reader for its serial number, e.g. --probe");
  list->footer(
      "Each entry of the device folder ($CORVANE_DEVICES, else /etc/corvane/devices) with the tty it links\n"
      "to and what keeps it from opening (a dangling link, not a terminal, no permission, held by another\n"
      "program). The names are those that --port takes: SER1-SER9, COM1-COM100, USB0-USB8. An entry that\n"
      "is a file holding rfc2217://HOST:PORT or tcp://HOST:PORT names a reader on the network\n"
      "(echo rfc2217://gate3:4000 > $CORVANE_DEVICES/SER3); --probe then shows the network round trip.\n"
      "Exit status: 0 listed, 1 no folder or an empty one, 2 a failure (named on standard error),\n"
      "64 a usage error, 130 (143) stopped by Ctrl-C (SIGTERM) with the port of the probe under way closed.\n\n"
      "Examples:\n"
      "  corvane list\n"
      "      the entries and their targets\n"
      "  corvane list --probe\n"
      "      the same with each reader's serial number (a reader that does not answer takes 0.3 s)");
  commands.push_back(Command{list, [probe] { return Finish(RunList(*probe)); }});
}

}  // namespace corvane::cli
