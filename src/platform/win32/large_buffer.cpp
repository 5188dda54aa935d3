#include "platform/large_buffer.h"

#include <malloc.h>

#include <new>

namespace omf {

// Large pages need a privilege on Windows: ordinary memory, page-aligned.
LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
  if (size == 0) return;
  data_ = static_cast<unsigned char*>(::_aligned_malloc(size, 4096));
  if (data_ == nullptr) throw std::bad_alloc();
}

LargeBuffer::~LargeBuffer() { ::_aligned_free(data_); }

}  // namespace omf
