// The device folder and its entries as the library sees them, for programs
// that list them (corvane list): which folder port names resolve through and
// where that came from, where an entry's link leads (on to the network
// address a file entry holds), and what keeps a device from opening that
// shows without opening it. The port layer's lookups and
// the open failures' texts use the same platform calls, so a list and a
// failed open say the same of one entry.
#include <cstring>
#include <string>
#include <string_view>

#include "reader/link/network_address.h"
#include "reader/link/text_out.h"
#include "wce_corvane.h"
#include "wince/device_map.h"

namespace corvane::link {
namespace {

// What a link chain starts with in the platform's texts.
constexpr std::string_view kArrow = " → ";

// The path a device argument names: itself when it holds a '/', else that
// entry of the device folder; "" when it names nothing.
std::string DevicePath(const char* device) {
  if (device == nullptr) return {};
  const std::string_view name(device);
  if (name.find('/') != std::string_view::npos) return std::string(name);
  if (name.empty() || name == "." || name == "..") return {};
  std::string path = corvane::wince::CurrentDeviceFolder().path;
  if (!path.ends_with('/')) path.push_back('/');
  path += name;
  return path;
}

// The exports never throw: without memory for a text it reads as empty.
template <typename Text>
int32_t DeviceText(const char* device, char* buffer, uint32_t size, Text text) {
  try {
    const std::string path = DevicePath(device);
    if (path.empty()) return CV_E_DEVICE_NAME;
    return CopyText(text(path), buffer, size);
  } catch (...) {
    return CopyText({}, buffer, size);
  }
}

}  // namespace
}  // namespace corvane::link

using namespace corvane::link;

extern "C" int32_t CV_Get_DeviceFolder(char* buffer, uint32_t size, uint32_t* source) {
  try {
    const corvane::wince::DeviceFolder folder = corvane::wince::CurrentDeviceFolder();
    if (source != nullptr) {
      *source = folder.source == corvane::wince::FolderSource::kEnvironment ? CV_FOLDER_ENVIRONMENT : CV_FOLDER_DEFAULT;
    }
    return CopyText(folder.path, buffer, size);
  } catch (...) {
    return CopyText({}, buffer, size);  // no memory for the path: none is told
  }
}

extern "C" int32_t CV_Get_DeviceLink(const char* device, char* text, uint32_t size) {
  return DeviceText(device, text, size, [](const std::string& path) {
    std::string chain = corvane::wince::LinkChain(path);
    if (chain.starts_with(kArrow)) chain.erase(0, kArrow.size());
    // An entry for a reader on the network leads on to its address.
    const std::string address = corvane::wince::EntryAddress(path);
    if (!address.empty()) chain = chain.empty() ? address : chain + std::string(kArrow) + address;
    return chain;
  });
}

extern "C" int32_t CV_Get_DeviceProblem(const char* device, char* text, uint32_t size) {
  return DeviceText(device, text, size, [](const std::string& path) {
    const std::string address = corvane::wince::EntryAddress(path);
    std::string problem;
    if (!address.empty() && !ParseNetworkAddress(address, &problem)) return problem;
    return corvane::wince::ExamineDevice(path);
  });
}
