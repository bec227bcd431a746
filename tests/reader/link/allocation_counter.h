// Counts the C++ allocations made on the calling thread while a counter
// lives, so a test can see that an exchange allocates nothing; and keeps the
// bytes a block holds at the moment it is freed, so a test can see what a
// destructor left behind after the compiler had its way with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::test {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  long count() const;
};

// Watches one block: when the block that starts at `block` is freed, the
// `count` bytes at `offset` in it are copied before the memory goes back.
class FreedBytesWatch {
 public:
  FreedBytesWatch(const void* block, size_t offset, size_t count);
  ~FreedBytesWatch();
  FreedBytesWatch(const FreedBytesWatch&) = delete;
  FreedBytesWatch& operator=(const FreedBytesWatch&) = delete;

  bool freed() const;
  const std::vector<uint8_t>& bytes() const;
};

}  // namespace corvane::test
