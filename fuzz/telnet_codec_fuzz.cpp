// What an RFC 2217 server (or anything listening on a port a user named)
// sends is outside input: the Telnet COM port codec must take any bytes, in
// any pieces, without writing past the room it was given for data and
// replies, and must hand on every data byte it was sent doubled or plain.
// The same bytes as text go through the network address parser.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "reader/link/network_address.h"
#include "reader/link/telnet_codec.h"

namespace {

using corvane::link::telnet::ComPortClient;

// Feeds in in pieces whose sizes the input's first byte chooses; returns
// the data bytes.
std::vector<uint8_t> FeedInPieces(ComPortClient& client, const uint8_t* in, size_t size, size_t piece) {
  std::vector<uint8_t> data;
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = piece < size - at ? piece : size - at;
    // Exactly the room the contract promises, so that a sanitizer sees any
    // byte written beyond it.
    std::vector<uint8_t> part(n);
    std::vector<uint8_t> reply(n + ComPortClient::kReplySlack);
    const ComPortClient::Fed fed = client.Feed(in + at, n, part.data(), reply.data());
    if (fed.data > n || fed.reply > reply.size()) std::abort();
    data.insert(data.end(), part.begin(), part.begin() + static_cast<long>(fed.data));
  }
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 17 + 1;
  ComPortClient cut;
  uint8_t opening[ComPortClient::kOpeningCapacity];
  cut.Opening(115200, opening);
  const std::vector<uint8_t> in_pieces = FeedInPieces(cut, data + 1, size - 1, piece);
  ComPortClient whole;
  whole.Opening(115200, opening);
  // Where the bytes were cut never changes what they say.
  if (FeedInPieces(whole, data + 1, size - 1, size) != in_pieces) std::abort();
  if (whole.baud_answers() != cut.baud_answers() || whole.last_baud() != cut.last_baud() ||
      whole.purge_answers() != cut.purge_answers() || whole.refusal() != cut.refusal())
    std::abort();
  // Data that the codec escaped comes back as it was.
  std::vector<uint8_t> escaped(2 * (size - 1) + 1);
  escaped.resize(corvane::link::telnet::Escape(data + 1, size - 1, escaped.data()));
  ComPortClient echo;
  if (FeedInPieces(echo, escaped.data(), escaped.size(), piece) != std::vector<uint8_t>(data + 1, data + size))
    std::abort();

  std::string problem;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto address = corvane::link::ParseNetworkAddress(text, &problem);
  if (!address && problem.empty()) std::abort();
  if (address && (address->port == 0 || address->host.empty())) std::abort();
  return 0;
}
