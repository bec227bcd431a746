#include "protocol/link_cipher.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace corvane::protocol {

namespace {
bool g_fail_next_table = false;

void Swap(uint8_t* s, uint8_t a, uint8_t b) {
  uint8_t tmp = s[a];
  s[a] = s[b];
  s[b] = tmp;
}
}  // namespace

void hooks::FailNextTableCreation() { g_fail_next_table = true; }

LinkCipher::LinkCipher() : s_(new (std::nothrow) uint8_t[kSize]) {
  if (s_) {
    for (uint32_t u = 0; u < kSize; ++u) s_[u] = static_cast<uint8_t>(u);
  }
}

LinkCipher::~LinkCipher() { Wipe(); }

void LinkCipher::Wipe() {
  // Through volatile, as the table is wiped: in a destructor these stores
  // are dead to the compiler, which may otherwise drop them before the free.
  volatile uint8_t* indices[] = {&i_, &j_, &t_};
  for (volatile uint8_t* index : indices) *index = 0;
  if (s_) {
    volatile uint8_t* s = s_.get();
    for (uint32_t u = 0; u < kSize; ++u) s[u] = static_cast<uint8_t>(u);
  }
}

void LinkCipher::Key(const uint8_t* key, size_t length) {
  if (!s_ || length == 0) return;
  const uint8_t len = static_cast<uint8_t>(length);
  const size_t half = length / 2;
  uint8_t first = 0;
  uint8_t second = 0;
  for (size_t n = 0; n < half; ++n) first = static_cast<uint8_t>(first + key[n]);
  for (size_t n = half; n < length; ++n) second = static_cast<uint8_t>(second + key[n]);
  i_ = m_ = first;
  j_ = second;
  uint8_t x = static_cast<uint8_t>(first + second + len);
  uint8_t* s = s_.get();
  for (uint32_t u = 0; u < kSize; ++u) {
    x = static_cast<uint8_t>(x + s[u] + len);
    Swap(s, static_cast<uint8_t>(u), x);
  }
  for (size_t n = 0; n < length; ++n) {
    for (uint32_t u = 0; u < kSize; ++u) {
      x = static_cast<uint8_t>(x + s[u] + key[n]);
      Swap(s, static_cast<uint8_t>(u), x);
    }
  }
}

uint8_t LinkCipher::NextByte() {
  uint8_t* s = s_.get();
  Swap(s, s[i_], j_);
  t_ = static_cast<uint8_t>(s[i_] + s[j_]);
  j_ = static_cast<uint8_t>(j_ - (static_cast<uint8_t>(i_ + 1) == m_ ? 2 : 1));
  i_ = static_cast<uint8_t>(i_ + 1);
  return s[t_];
}

KeystreamTable::KeystreamTable(HostSeconds seconds) {
  if (valid()) FillHost(seconds.seconds);
}

KeystreamTable::KeystreamTable(const uint8_t serial[4]) {
  if (!valid()) return;
  cipher_.Key(serial, 4);
  for (auto& b : table_) b = cipher_.NextByte();
}

KeystreamTable::~KeystreamTable() {
  // Leave no keystream behind in freed memory.
  volatile uint8_t* p = table_;
  for (size_t u = 0; u < sizeof table_; ++u) p[u] = 0;
  position_ = 0;
  cipher_.Wipe();
}

size_t KeystreamTable::HostKeyText(uint64_t seconds, char text[9]) {
  int n = std::snprintf(text, 9, "%x", static_cast<unsigned>(seconds & 0xFFFFFFFFu));
  return n < 0 ? 0 : static_cast<size_t>(n);
}

void KeystreamTable::FillHost(uint64_t seconds) {
  char text[9];
  size_t length = HostKeyText(seconds, text);
  cipher_.Key(reinterpret_cast<const uint8_t*>(text), length);
  // No 0x02 in the table, so a scrambled request never starts like a clear
  // frame; 0x15 is left out too.
  for (size_t n = 0; n < sizeof table_;) {
    uint8_t b = cipher_.NextByte();
    if (b == 0x02 || b == 0x15) continue;
    table_[n++] = b;
  }
}

LinkContext::~LinkContext() {
  delete host_;
  host_ = nullptr;
  delete reader_;
  reader_ = nullptr;
}

KeystreamTable* LinkContext::RenewKeystream(KeystreamKind kind, const uint8_t* seed,
                                            KeystreamTable::HostSeconds clock) {
  KeystreamTable*& slot = kind == KeystreamKind::kHost ? host_ : reader_;
  delete slot;
  slot = nullptr;
  if (g_fail_next_table) {
    g_fail_next_table = false;
    return nullptr;
  }
  KeystreamTable* table =
      kind == KeystreamKind::kHost ? new (std::nothrow) KeystreamTable(clock) : new (std::nothrow) KeystreamTable(seed);
  if (table != nullptr && !table->valid()) {
    delete table;
    table = nullptr;
  }
  slot = table;
  return table;
}

}  // namespace corvane::protocol
