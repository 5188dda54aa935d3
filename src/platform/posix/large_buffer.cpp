#include "platform/large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace omf {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

}  // namespace

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
  if (size == 0) return;
  const std::size_t align = size >= kHugePage ? kHugePage : kPage;
  void* memory = nullptr;
  if (::posix_memalign(&memory, align, size) != 0) throw std::bad_alloc();
  data_ = static_cast<unsigned char*>(memory);
#ifdef MADV_HUGEPAGE
  // Best effort: without it the memory is the same, in small pages.
  if (align == kHugePage) ::madvise(memory, (size + kHugePage - 1) / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
}

LargeBuffer::~LargeBuffer() { std::free(data_); }

}  // namespace omf
