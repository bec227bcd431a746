// The data of one answer, held in the answer itself: an answer frame carries
// at most 512 data bytes, so a fixed buffer of that size serves every answer
// and building one allocates nothing. Shaped like the byte vectors the card
// models build their answers with (push_back, insert at the end, resize,
// iteration); what goes past the capacity is not kept but noted, and such an
// answer is refused as one the reader cannot send.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace corvane::sim {

class AnswerData {
 public:
  static constexpr size_t kCapacity = 512;

  using value_type = uint8_t;
  using size_type = size_t;
  using iterator = uint8_t*;
  using const_iterator = const uint8_t*;
  using reference = uint8_t&;
  using const_reference = const uint8_t&;

  AnswerData() = default;
  AnswerData(std::initializer_list<uint8_t> bytes) { append(bytes.begin(), bytes.size()); }
  // From the vectors a scenario keeps its contents in (a copy, no allocation).
  AnswerData(const std::vector<uint8_t>& bytes) { append(bytes.data(), bytes.size()); }  // NOLINT: implicit on purpose
  template <std::input_iterator It>
  AnswerData(It first, It last) {
    insert(end(), first, last);
  }
  AnswerData(const AnswerData& other) {
    append(other.data(), other.size());
    overflow_ = other.overflow_;
  }
  AnswerData& operator=(const AnswerData& other) {
    if (this != &other) {
      size_ = 0;
      append(other.data(), other.size());
      overflow_ = other.overflow_;
    }
    return *this;
  }
  AnswerData& operator=(std::initializer_list<uint8_t> bytes) {
    clear();
    append(bytes.begin(), bytes.size());
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  static constexpr size_t capacity() { return kCapacity; }
  // More was put in than an answer frame holds (and was not kept).
  bool overflowed() const { return overflow_; }

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  iterator begin() { return bytes_; }
  iterator end() { return bytes_ + size_; }
  const_iterator begin() const { return bytes_; }
  const_iterator end() const { return bytes_ + size_; }
  uint8_t& operator[](size_t k) { return bytes_[k]; }
  const uint8_t& operator[](size_t k) const { return bytes_[k]; }
  uint8_t& back() { return bytes_[size_ - 1]; }
  const uint8_t& back() const { return bytes_[size_ - 1]; }

  void clear() {
    size_ = 0;
    overflow_ = false;
  }
  void push_back(uint8_t b) {
    if (size_ < kCapacity) {
      bytes_[size_++] = b;
    } else {
      overflow_ = true;
    }
  }
  void append(const uint8_t* bytes, size_t count) {
    const size_t room = kCapacity - size_;
    if (count > room) overflow_ = true;
    const size_t take = std::min(count, room);
    if (take) std::memcpy(bytes_ + size_, bytes, take);
    size_ += take;
  }
  // Only at the end, which is where answers grow.
  template <std::input_iterator It>
  iterator insert(const_iterator /*at the end*/, It first, It last) {
    for (; first != last; ++first) push_back(static_cast<uint8_t>(*first));
    return end();
  }
  void resize(size_t count, uint8_t fill = 0) {
    if (count > kCapacity) {
      overflow_ = true;
      count = kCapacity;
    }
    if (count > size_) std::memset(bytes_ + size_, fill, count - size_);
    size_ = count;
  }

  // For tests and the few places that keep an answer's data for long.
  operator std::vector<uint8_t>() const { return std::vector<uint8_t>(begin(), end()); }  // NOLINT: implicit on purpose

  friend bool operator==(const AnswerData& a, const AnswerData& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const AnswerData& a, const std::vector<uint8_t>& b) {
    return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  size_t size_ = 0;
  bool overflow_ = false;
  uint8_t bytes_[kCapacity];
};

}  // namespace corvane::sim
