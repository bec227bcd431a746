// Network port names as users write them, and what is wrong with those that
// name no server.
#include "reader/link/network_address.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::link {
namespace {

struct AddressCase {
  const char* text;
  bool ok;
  NetworkScheme scheme = NetworkScheme::kRfc2217;
  const char* host = "";
  uint16_t port = 0;
  const char* problem = "";  // a part of the reason given
};
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.text; }

// clang-format off
const AddressCase kAddressCases[] = {
    {"rfc2217://127.0.0.1:4000",       true,  NetworkScheme::kRfc2217, "127.0.0.1", 4000},
    {"RFC2217://gate3.example:7001/",  true,  NetworkScheme::kRfc2217, "gate3.example", 7001},
    {"tcp://localhost:1",              true,  NetworkScheme::kTcp,     "localhost", 1},
    {"tcp://[::1]:65535",              true,  NetworkScheme::kTcp,     "::1", 65535},
    {"rfc2217://[fe80::1%eth0]:4000",  true,  NetworkScheme::kRfc2217, "fe80::1%eth0", 4000},
    {"rfc2217://[::ffff:10.0.0.1]:23", true,  NetworkScheme::kRfc2217, "::ffff:10.0.0.1", 23},
    {"telnet://host:23",               false, {}, "", 0, "unknown scheme \"telnet\""},
    {"rfc2217://host",                 false, {}, "", 0, "no port number"},
    {"rfc2217://host:",                false, {}, "", 0, "no port number"},
    {"rfc2217://:4000",                false, {}, "", 0, "no host"},
    {"tcp://host:0",                   false, {}, "", 0, "not a number from 1 to 65535"},
    {"tcp://host:65536",               false, {}, "", 0, "not a number from 1 to 65535"},
    {"tcp://host:40a0",                false, {}, "", 0, "not a number from 1 to 65535"},
    {"tcp://host:+4000",               false, {}, "", 0, "not a number from 1 to 65535"},
    {"tcp://::1:4000",                 false, {}, "", 0, "in brackets"},
    {"tcp://[::1:4000",                false, {}, "", 0, "closing ']'"},
    {"tcp://[host]:4000",              false, {}, "", 0, "not an IPv6 address"},
    {"tcp://[::1]4000",                false, {}, "", 0, "no port number"},
    {"rfc2217://user@host:4000",       false, {}, "", 0, "only HOST:PORT"},
    {"rfc2217://host:4000/path",       false, {}, "", 0, "only HOST:PORT"},
    {"rfc2217://ho st:4000",           false, {}, "", 0, "not a host name"},
    {"/dev/ttyUSB0",                   false, {}, "", 0, "not a network address"},
};
// clang-format on

class NetworkAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(NetworkAddresses, ParseOrSayWhyNot) {
  const AddressCase& c = GetParam();
  std::string problem;
  const std::optional<NetworkAddress> address = ParseNetworkAddress(c.text, &problem);
  ASSERT_EQ(address.has_value(), c.ok) << problem;
  if (c.ok) {
    EXPECT_EQ(address->scheme, c.scheme);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
  } else {
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, NetworkAddresses, ::testing::ValuesIn(kAddressCases),
                         [](const ::testing::TestParamInfo<AddressCase>& info) {
                           std::string name = "Case" + std::to_string(info.index) + "_";
                           for (const char* c = info.param.text; *c != 0; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// The resolver, not the parser, judges host names: one with a label of 64
// characters is refused only when it is looked up.
TEST(NetworkAddressHosts, LongLabelsAreTheResolversToRefuse) {
  const std::string host(64, 'a');
  std::string problem;
  const auto address = ParseNetworkAddress("rfc2217://" + host + ":4000", &problem);
  ASSERT_TRUE(address.has_value()) << problem;
  EXPECT_EQ(address->host, host);
}

}  // namespace
}  // namespace corvane::link
