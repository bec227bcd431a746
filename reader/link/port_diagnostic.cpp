#include "reader/link/port_diagnostic.h"

#include <cstring>
#include <string>
#include <string_view>

#include "protocol/result_codes.h"
#include "reader/link/network_address.h"
#include "reader/link/port_layer.h"
#include "reader/link/text_out.h"
#include "wce_corvane.h"
#include "wince/device_map.h"

namespace corvane::link {
namespace {

std::string g_text;
std::string g_label;

// A result code's text from the one list (the link has no CV_Get_ErrorText).
const char* ResultText(int32_t result) {
  switch (result) {
#define CORVANE_DIAGNOSTIC_TEXT(code, name, text) \
  case code: return text;
    CORVANE_RESULT_CODE_LIST(CORVANE_DIAGNOSTIC_TEXT)
#undef CORVANE_DIAGNOSTIC_TEXT
    default: return "unknown result code";
  }
}

// The number is looked up as an errno value. Zero is handled apart, because strerror would
// describe it as success.
std::string SystemText(DWORD error) { return error != 0 ? std::strerror(static_cast<int>(error)) : "no reason given"; }

// The notes run inside the exports, which never throw: without memory for
// the text the diagnostic is empty.
template <typename Write>
void Note(Write write) {
  try {
    write();
  } catch (...) {
    g_text.clear();
    g_label.clear();
  }
}

}  // namespace

void NoteNoSuchPort(uint32_t port_number) {
  Note([&] {
    // A failed open leaves no label, so PortLabel gives an empty string for a serial port until
    // one opens.
    g_label.clear();
    g_text = "port " + std::to_string(port_number) + ": no such port (0 USB, 1 to 109 serial)";
  });
}

void NoteSerialOpenFailed(const wchar_t* name, DWORD error) {
  Note([&] {
    g_label.clear();
    g_text = corvane::wince::DescribeOpenFailure(corvane::wince::LookUpDevice(name), static_cast<int>(error));
  });
}

void NoteSerialSetupFailed(const wchar_t* name, const char* call, DWORD error) {
  Note([&] {
    g_label.clear();
    g_text = corvane::wince::DescribeDevice(corvane::wince::LookUpDevice(name)) + ": the line refused its settings (" +
             call + ": " + SystemText(error) + ")";
  });
}

void NoteSerialOpened(const wchar_t* name) {
  Note([&] {
    const corvane::wince::DeviceLookup lookup = corvane::wince::LookUpDevice(name);
    g_label = lookup.target.empty() ? lookup.name : lookup.target;
    g_text = corvane::wince::DescribeDevice(lookup) + ": opened";
  });
}

void NoteUsbOpen(bool opened) {
  Note([&] {
    g_label.clear();
    const int32_t count = Port().device_count;
    g_text = opened ? "USB: " + std::to_string(count) + (count == 1 ? " device" : " devices") + " in " +
                          corvane::wince::FolderText(corvane::wince::CurrentDeviceFolder()) + ": opened"
                    : corvane::wince::DescribeUsbFailure();
  });
}

void NoteNetwork(std::string text) {
  Note([&] {
    g_label.clear();
    g_text = std::move(text);
  });
}

void NoteNoReader(int32_t result) {
  // "...: opened", or a network link's "...: opened, round trip 0.4 ms".
  static constexpr std::string_view kOpened = ": opened";
  const size_t at = g_text.rfind(kOpened);
  if (at == std::string::npos) return;
  const std::string_view after = std::string_view(g_text).substr(at + kOpened.size());
  if (!after.empty() && !after.starts_with(", round trip ")) return;
  Note([&] {
    std::string why;
    if (result == CV_E_NO_ANSWER) {
      why = "the reader did not answer its serial-number question";
    } else if (result == CV_E_KEYSTREAM) {
      why = "the link's keystream could not be made";
    } else if (result < 0) {
      why = std::string("the reader's answer to its serial-number question failed: ") + ResultText(result);
    } else {
      why = "the reader's serial-number answer had " + std::to_string(result) + " bytes instead of 4";
    }
    g_text.replace(at, kOpened.size(), ": the port opened");
    g_text += ", but " + why;
  });
}

const char* SerialLabel() { return g_label.c_str(); }

}  // namespace corvane::link

using namespace corvane::link;

extern "C" int32_t CV_Get_PortDiagnostic(char* text, uint32_t size) { return CopyText(g_text, text, size); }

extern "C" int32_t CV_Set_PortDevice(int32_t port, const char* device) {
  wchar_t name[24];
  if (port < 1 || !SerialDeviceName(static_cast<uint32_t>(port), name, 24)) return CV_E_DEVICE_NAME;
  try {
    // A network address is checked now, so that the caller hears what is
    // wrong with it before any open.
    if (device != nullptr && corvane::wince::IsNetworkAddressText(device)) {
      std::string problem;
      if (!ParseNetworkAddress(device, &problem)) {
        NoteNetwork(std::string(device) + ": " + problem);
        return CV_E_DEVICE_NAME;
      }
    }
    if (!corvane::wince::SetDeviceEntry(corvane::wince::DeviceEntryName(name), device != nullptr ? device : ""))
      return CV_E_DEVICE_NAME;
  } catch (...) {
    return CV_E_DEVICE_NAME;  // no memory for the entry: it is not made
  }
  return 0;
}
