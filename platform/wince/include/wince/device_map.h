// The device map in detail: where the device folder came from, entries a
// program makes for itself, how a device name resolved, and one-line texts
// that say why a device did not open. ResolveDevicePath (backend.h) is the
// short form that the serial calls use.
#pragma once

#include <string>
#include <string_view>

namespace corvane::wince {

enum class FolderSource {
  kEnvironment,  // $CORVANE_DEVICES
  kDefault,      // /etc/corvane/devices, the variable being unset or empty
};

struct DeviceFolder {
  std::string path;
  FolderSource source = FolderSource::kDefault;
};

DeviceFolder CurrentDeviceFolder();

// "/tmp/d (from CORVANE_DEVICES)", "/etc/corvane/devices (the default;
// CORVANE_DEVICES is not set)": the folder as messages name it.
std::string FolderText(const DeviceFolder& folder);

// The entry name of a device name: "COM9:", "\\.\COM10:", "ser1" give
// "COM9", "COM10", "SER1" (letters then a number, upper case); "" when the
// name is none (it could then never leave the device folder).
std::string DeviceEntryName(std::wstring_view name);

// An entry of this process's own, looked at before the device folder: the
// device entry_name ("SER1", "COM1") then opens target, a path (any text
// with a '/', used as it is), a network address ("rfc2217://host:4000",
// which the port layer connects to) or another entry of the folder
// ("USB3"). An empty target removes the entry. False, and nothing changed,
// when either is malformed.
bool SetDeviceEntry(const std::string& entry_name, const std::string& target);

// How one device name resolved, for messages; path is what is opened.
struct DeviceLookup {
  std::string name;    // entry name; "" when the device name is none
  std::string target;  // this process's own entry for it, as given; "" none
  DeviceFolder folder;
  std::string entry;    // the folder entry that was looked at; "" none
  int entry_error = 0;  // why looking at it failed (ENOENT: no such entry)
  bool folder_missing = false;
  bool fallback = false;  // COMn without an entry: /dev/ttyS(n-1)
  std::string path;       // what is opened; "" nothing
  // The network address the name leads to: this process's own entry, or a
  // folder entry that is a file holding one; "" when it leads to a tty.
  std::string address;
};

DeviceLookup LookUpDevice(std::wstring_view name);

// True for text of the form SCHEME://..., a scheme being a letter, then
// letters, digits, '+', '-' or '.': a network address, never a tty path.
bool IsNetworkAddressText(std::string_view text);

// The network address that the file at path (a link followed) holds: a
// regular file of one line, up to 4 KiB, whose text (blanks around it
// ignored) is a network address, as a device folder entry for a reader on
// the network is ("rfc2217://gate3.example:4000"). "" for anything else.
std::string EntryAddress(const std::string& path);

// "SER2: /home/ana/corvane-devices/SER2 → /dev/ttyUSB0: Permission denied
// (add the user to the group dialout)": the device, where its name led, and why the
// open failed, from the open's error number and a look at the files.
std::string DescribeOpenFailure(const DeviceLookup& lookup, int error);
// "SER1: /tmp/d/SER1 → /dev/pts/3": the device and where its name led, for
// messages about a device that did open.
std::string DescribeDevice(const DeviceLookup& lookup);
// "SER3: /srv/d/SER3 → rfc2217://gate3:4000", or the address alone when it
// is this process's own entry: where a name that leads to a network
// address led, for the network port's messages.
std::string DescribeAddress(const DeviceLookup& lookup);
// Why the USB devices USB0, USB1, ... of the folder did not all open, from
// a look at the folder and its entries (the open itself tells no error).
std::string DescribeUsbFailure();

// A path as messages show it, then the link's own target and, when that is
// a link again, where it ends:
// "/srv/d/SER1 → /dev/serial/by-id/usb-x → /dev/ttyUSB0".
std::string PathChain(const std::string& path);
// The same without the path itself: " → /dev/ttyUSB0", "" for no link.
std::string LinkChain(const std::string& path);
// What keeps a device from opening that can be seen without opening it:
// "" when nothing, else "dangling link (...)", "not a terminal (...)",
// "Permission denied (...)", "busy: held by PID 123 (name)".
std::string ExamineDevice(const std::string& path);

}  // namespace corvane::wince
