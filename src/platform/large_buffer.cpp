/*
 * Move assignment hands this buffer's old memory to a temporary whose destructor frees it, then
 * takes the other's.
 */
#include "platform/large_buffer.h"

#include <utility>

namespace omf {

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    LargeBuffer gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace omf
