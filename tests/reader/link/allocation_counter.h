// Counts the C++ allocations made on the calling thread while a counter
// lives, so a test can see that an exchange allocates nothing.
#pragma once

namespace corvane::test {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  long count() const;
};

}  // namespace corvane::test
