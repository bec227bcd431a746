// Fixtures that put the library's session on the recording fakes, with a
// scripted reader answering each request as it is written.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/usbxpress/fake/fake_usbxpress.h"
#include "platform/wince/fake/fake_wince.h"
#include "reader/link/port_layer.h"
#include "reader/link/session.h"
#include "testing/far_end.h"
#include "wce_corvane.h"

namespace corvane::test {

// What the scripted reader does with one request: nullopt stays silent.
using Script = std::function<std::optional<Bytes>(const Request& request, FarEnd& reader, int index)>;

// The usual reader: the serial number for selector 4, else 0x9000, no data.
inline std::optional<Bytes> Usual(const Request& request, FarEnd& reader) {
  if (request.code == 1 && request.parameter == 4) return reader.Answer(0x9000, reader.serial());
  return reader.Answer(0x9000);
}

class SerialLink : public ::testing::Test {
 protected:
  SerialLink() {
    fake.on_write = [this](const Bytes& line) {
      Request request = reader.Decode(line);
      requests.push_back(request);
      std::optional<Bytes> answer =
          script ? script(request, reader, static_cast<int>(requests.size()) - 1) : Usual(request, reader);
      if (answer) fake.incoming.insert(fake.incoming.end(), answer->begin(), answer->end());
    };
  }
  ~SerialLink() override { CV_Exit_Library(); }

  // Opens SER1 and forgets what the opening did.
  void Open() {
    ASSERT_EQ(CV_Init_Library(101, 0), 0);
    fake.ClearLog();
    requests.clear();
  }

  corvane::wince::FakeWince fake;
  FarEnd reader;
  Script script;
  std::vector<Request> requests;
};

class UsbLink : public ::testing::Test {
 protected:
  explicit UsbLink(DWORD devices = 2) : usb(devices) {
    for (DWORD d = 0; d < 9; ++d) readers.emplace_back(Bytes{0x10, 0x20, 0x30, static_cast<uint8_t>(0x40 + d)});
    usb.on_write = [this](DWORD device, const Bytes& line) {
      FarEnd& r = readers[device];
      Request request = r.Decode(line);
      std::optional<Bytes> answer = Usual(request, r);
      if (answer) usb.incoming[device].insert(usb.incoming[device].end(), answer->begin(), answer->end());
    };
  }
  ~UsbLink() override { CV_Exit_Library(); }

  corvane::wince::FakeWince fake;  // for the clock and the pauses
  corvane::usbxpress::FakeUsb usb;
  std::vector<FarEnd> readers;
};

}  // namespace corvane::test
