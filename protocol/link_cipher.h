// The link scrambler: a byte generator over a permutation of the 256 byte
// values, and the two 256-byte keystream tables built from it. Both ends of
// the line build the reader table from the reader's four serial bytes; the
// host table only supplies the lead bytes of scrambled requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvane::protocol {

class LinkCipher {
 public:
  static constexpr uint32_t kSize = 256;

  LinkCipher();
  ~LinkCipher();
  LinkCipher(const LinkCipher&) = delete;
  LinkCipher& operator=(const LinkCipher&) = delete;

  // False when the permutation could not be allocated.
  bool valid() const { return s_ != nullptr; }

  void Key(const uint8_t* key, size_t length);
  uint8_t NextByte();

  uint8_t i() const { return i_; }
  uint8_t j() const { return j_; }
  uint8_t t() const { return t_; }
  uint8_t m() const { return m_; }
  uint32_t size() const { return size_; }
  const uint8_t* permutation() const { return s_.get(); }

  // Clears the indices and sets the permutation back to 0, 1, ..., 255.
  void Wipe();

 private:
  uint8_t i_ = 0;
  uint8_t j_ = 0;
  uint8_t t_ = 0;
  uint8_t m_ = 0;
  uint32_t size_ = kSize;
  std::unique_ptr<uint8_t[]> s_;
};

// The 256-byte keystream and the position of the next byte to hand out.
class KeystreamTable {
 public:
  struct HostSeconds {
    uint64_t seconds;
  };

  // Host table keyed with a seconds count of the clock; the caller reads the
  // clock, so the scrambler needs no platform.
  explicit KeystreamTable(HostSeconds seconds);
  // Reader table, keyed with the four serial number bytes in line order.
  explicit KeystreamTable(const uint8_t serial[4]);
  virtual ~KeystreamTable();
  KeystreamTable(const KeystreamTable&) = delete;
  KeystreamTable& operator=(const KeystreamTable&) = delete;

  bool valid() const { return cipher_.valid(); }

  uint8_t Take() {
    uint8_t b = table_[static_cast<uint8_t>(position_)];
    position_ = (position_ + 1) & 0xFF;
    return b;
  }
  uint8_t TakeXor(uint8_t x) { return static_cast<uint8_t>(x ^ Take()); }
  void SetPosition(uint8_t p) { position_ = p; }
  int32_t position() const { return position_; }
  const uint8_t* table() const { return table_; }
  const LinkCipher& cipher() const { return cipher_; }

  // The host key text: the low 32 bits of the seconds count as "%x", at
  // most 8 characters. Returns its length.
  static size_t HostKeyText(uint64_t seconds, char text[9]);

 private:
  void FillHost(uint64_t seconds);

  LinkCipher cipher_;
  uint8_t table_[256] = {};
  int32_t position_ = 0;
};

enum class KeystreamKind { kHost = 1, kReader = 2 };

// Owns the two keystreams of the session.
class LinkContext {
 public:
  LinkContext() = default;
  virtual ~LinkContext();
  LinkContext(const LinkContext&) = delete;
  LinkContext& operator=(const LinkContext&) = delete;

  // Replaces the table of that kind: the host kind is keyed with the clock's
  // seconds, the reader kind with the four serial bytes of seed. Returns the
  // new table, or null when it could not be made (the slot is then empty).
  KeystreamTable* RenewKeystream(KeystreamKind kind, const uint8_t* seed, KeystreamTable::HostSeconds clock = {0});

  KeystreamTable* host() const { return host_; }
  KeystreamTable* reader() const { return reader_; }

 private:
  KeystreamTable* host_ = nullptr;
  KeystreamTable* reader_ = nullptr;
};

namespace hooks {
// Makes the next table creation fail as if memory were exhausted.
void FailNextTableCreation();
}  // namespace hooks

}  // namespace corvane::protocol
