// Memory for the large steps that files are read and written in (MiB at
// a time): left as it is rather than filled with zeros (a read fills it),
// and where the system allows it (Linux) held in 2 MiB pages. The first
// touch of each page of fresh memory costs a fault, and in a virtual
// machine a 4 KiB page's fault costs about 10 microseconds: 64 MiB took
// 190 ms in 4 KiB pages and 11 ms in 2 MiB pages on the machine of
// bench/README.md.
#pragma once

#include <cstddef>
#include <span>

namespace omf {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  // Raises std::bad_alloc where the memory cannot be had.
  explicit LargeBuffer(std::size_t size);
  LargeBuffer(LargeBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer();

  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<unsigned char> Span() { return {data_, size_}; }

 private:
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace omf
