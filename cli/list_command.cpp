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
#include "cli/json_output.h"
#include "cli/port_option.h"
#include "cli/reader_session.h"
#include "util/port_name.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

constexpr uint16_t kSerialSelector = 4;
constexpr uint16_t kSysInfoLimit = 128;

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
  return entry_name && name != "USB" && util::ParsePortName(name);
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

// What a probe found: the reader's serial number (and for a reader on the
// network the round trip), or why there is none (with the library's result
// where one failed).
struct ProbeResult {
  std::string serial;      // "12345678"; "" when none
  int32_t round_trip = 0;  // microseconds; 0 on a serial line
  std::string problem;
  std::optional<int32_t> result;
  // "reader 12345678" (", network round trip 0.21 ms" for an entry naming
  // a reader on the network), or why there is none.
  std::string Text() const {
    if (serial.empty()) return problem;
    std::string text = "reader " + serial;
    if (round_trip > 0) {
      char trip[64];
      std::snprintf(trip, sizeof trip, ", network round trip %.2f ms", static_cast<double>(round_trip) / 1000.0);
      text += trip;
    }
    return text;
  }
};

ProbeResult Probe(const std::string& name) {
  // Held while the reader is open, so that Ctrl-C closes it again.
  StopSignals signals;
  const int32_t opened = OpenReader(name);
  ProbeResult probe;
  if (opened != 0) {
    char diagnostic[1024] = {};
    CV_Get_PortDiagnostic(diagnostic, sizeof diagnostic);
    if (opened < 0) probe.result = opened;
    if (opened == CV_E_PORT_OPEN) {
      probe.problem = std::string("not opened: ") + diagnostic;
    } else {
      probe.problem = opened < 0
                          ? std::string("no reader: ") + CV_Get_ErrorText(opened) + " (" + std::to_string(opened) + ")"
                          : "no reader: a serial number answer of " + std::to_string(opened) + " bytes";
    }
    return probe;
  }
  uint8_t serial[kSysInfoLimit];
  uint16_t status = 0;
  const int32_t got = CV_Get_SysInfo(kSerialSelector, serial, &status);
  const int32_t round_trip = CV_Get_LinkRoundTrip();
  CV_Exit_Library();
  NoteSessionClosed(name, false);
  if (got != 4) {
    if (got < 0) probe.result = got;
    probe.problem = got < 0
                        ? std::string("no serial number: ") + CV_Get_ErrorText(got) + " (" + std::to_string(got) + ")"
                        : "no serial number: an answer of " + std::to_string(got) + " bytes";
    return probe;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", serial[0], serial[1], serial[2], serial[3]);
  probe.serial = text;
  probe.round_trip = round_trip;
  return probe;
}

Json FolderJson(const DeviceFolder& folder) {
  return {{"path", folder.path}, {"source", folder.source == CV_FOLDER_ENVIRONMENT ? "environment" : "default"}};
}

}  // namespace

ListOutcome RunList(const ListOptions& options) {
  const bool probe = options.probe;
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
  Json document = {{"folder", FolderJson(folder)}};
  Json devices = Json::array();
  if (names.empty()) {
    outcome.out += "  none\n";
    outcome.exit_status = 1;
    document["devices"] = devices;
    if (options.json) outcome.out = Document(document);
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
    const std::string problem =
        LibraryText([&](char* text, uint32_t size) { return CV_Get_DeviceProblem(path.c_str(), text, size); });
    Json device = {{"name", name}, {"path", path}, {"link", chain.empty() ? Json(nullptr) : Json(chain)}};
    device["port_name"] = NamesAPort(name);
    device["problem"] = problem.empty() ? Json(nullptr) : Json(problem);
    std::string state = problem;
    if (!NamesAPort(name)) {
      state = "not a port name (the library opens SER1-SER9, COM1-COM100, USB0-USB8)" +
              (state.empty() ? std::string() : "; " + state);
    } else if (probe && state.empty()) {
      const ProbeResult found = Probe(name);
      state = found.Text();
      Json p = {{"serial_number", found.serial.empty() ? Json(nullptr) : Json(found.serial)}};
      if (!found.problem.empty()) p["problem"] = found.problem;
      if (found.result) p["result"] = ResultJson(*found.result);
      if (found.round_trip > 0) p["round_trip_ms"] = static_cast<double>(found.round_trip) / 1000.0;
      device["probe"] = p;
    }
    if (!state.empty()) line += "  " + state;
    outcome.out += line + "\n";
    devices.push_back(device);
  }
  document["devices"] = devices;
  if (options.json) outcome.out = Document(document);
  outcome.exit_status = 0;
  return outcome;
}

void AddListCommand(CLI::App& root, CommandList& commands) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* list = root.add_subcommand("list", "List the device folder's entries and where they lead");
  list->add_flag("--probe", options->probe,
                 "Open each device that names a port and ask its reader for its serial number, e.g. --probe");
  list->footer(
      "Each entry of the device folder ($CORVANE_DEVICES, else /etc/corvane/devices) with the tty it links to "
      "and what keeps it from opening (a dangling link, not a terminal, no permission, held by another "
      "program). The names are those that --port takes: SER1-SER9, COM1-COM100, USB0-USB8. An entry that is a "
      "file holding rfc2217://HOST:PORT or tcp://HOST:PORT names a reader on the network (echo "
      "rfc2217://gate3:4000 > $CORVANE_DEVICES/SER3); --probe then shows the network round trip. --json prints "
      "the folder and its entries as one object (docs/json/list.schema.json).\n"
      "Exit status: 0 listed, 1 no folder or an empty one, 2 a failure (named on standard error), 64 a usage "
      "error, 130 (143) stopped by Ctrl-C (SIGTERM) with the port of the probe under way closed.\n\n"
      "Examples:\n"
      "  corvane list\n"
      "      the entries and their targets\n"
      "  corvane list --probe\n"
      "      the same with each reader's serial number (a reader that does not answer takes 0.3 s)");
  AddRun(commands, list, options, &RunList);
}

}  // namespace corvane::cli
