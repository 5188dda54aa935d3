#include "platform/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "platform/error.h"

namespace omf {
namespace {

// Reading a page of a mapping that lies past the end of its (shortened)
// file raises SIGBUS. The reads of ReadScattered and SameBytes are guarded
// (GuardedRead): the fault jumps back into the guard, which raises "Stream
// read error". A fault anywhere
// else goes to the action that was there before (the default: the program
// ends with a core, as it would have without this handler).
struct BusErrorGuard {
  sigjmp_buf jump;
  const unsigned char* lo;
  const unsigned char* hi;
};

thread_local BusErrorGuard* volatile active_guard = nullptr;
struct sigaction previous_action {};  // written once, before the handler can run
std::once_flag handler_installed;

void OnBusError(int, siginfo_t* info, void*) {
  BusErrorGuard* guard = active_guard;
  const auto* at = static_cast<const unsigned char*>(info->si_addr);
  if (guard != nullptr && at >= guard->lo && at < guard->hi) siglongjmp(guard->jump, 1);
  // Not a guarded read: the earlier action takes the fault, which recurs
  // as soon as this returns.
  ::sigaction(SIGBUS, &previous_action, nullptr);
}

void InstallBusErrorHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previous_action);
}

// Runs `read`, which may only read bytes of [lo, hi) and memory of its
// own: no allocation, no lock, nothing that a jump out of it could leave
// half done.
template <typename Read>
void GuardedRead(const unsigned char* lo, const unsigned char* hi, const std::string& path, Read&& read) {
  std::call_once(handler_installed, InstallBusErrorHandler);
  BusErrorGuard guard{};
  guard.lo = lo;
  guard.hi = hi;
  // The signal mask is not saved (that would cost a system call per
  // read): after a jump SIGBUS is still blocked, as inside its handler,
  // and is unblocked here.
  if (sigsetjmp(guard.jump, 0) != 0) {
    active_guard = nullptr;
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
    throw StreamReadError(path);  // the file has shrunk under the mapping
  }
  active_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  read();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  active_guard = nullptr;
}

}  // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      path_(std::move(other.path_)),
      unreleased_(other.unreleased_),
      last_region_(other.last_region_),
      ready_from_(other.ready_from_),
      ready_to_(other.ready_to_) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Unmap();
    base_ = std::exchange(other.base_, nullptr);
    size_ = std::exchange(other.size_, 0);
    path_ = std::move(other.path_);
    unreleased_ = other.unreleased_;
    last_region_ = other.last_region_;
    ready_from_ = other.ready_from_;
    ready_to_ = other.ready_to_;
  }
  return *this;
}

MappedFile::~MappedFile() { Unmap(); }

void MappedFile::Unmap() noexcept {
  if (base_ != nullptr) ::munmap(const_cast<unsigned char*>(base_), static_cast<std::size_t>(size_));
  base_ = nullptr;
  size_ = 0;
}

MappedFile MappedFile::Map(const FileStream& file, std::uint64_t size) noexcept {
  MappedFile mapped;
  if (size == 0 || size > SIZE_MAX || file.Patched()) return mapped;
  try {
    mapped.path_ = file.Path();
  } catch (const std::bad_alloc&) {
    return mapped;  // no memory for its name: no mapping either
  }
  void* base =
      ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, static_cast<int>(file.Native()), 0);
  if (base == MAP_FAILED) return mapped;
  mapped.base_ = static_cast<const unsigned char*>(base);
  mapped.size_ = size;
  return mapped;
}

void MappedFile::ReadScattered(std::uint64_t pos, std::size_t stride, std::size_t word, std::size_t count,
                               unsigned char* out) {
  GuardedRead(base_, base_ + size_, path_, [&] {
    const unsigned char* from = base_ + pos;
    if (word == 8) {  // block links: a copy the compiler makes one load and store
      for (std::size_t i = 0; i < count; ++i, from += stride, out += 8) std::memcpy(out, from, 8);
    } else {
      for (std::size_t i = 0; i < count; ++i, from += stride, out += word) std::memcpy(out, from, word);
    }
  });
  if (count > 0) CountRead(pos, (count - 1) * std::uint64_t{stride} + word);
}

bool MappedFile::SameBytes(std::uint64_t pos, const unsigned char* data, std::size_t len) {
  bool same = false;
  GuardedRead(base_, base_ + size_, path_, [&] { same = std::memcmp(base_ + pos, data, len) == 0; });
  CountRead(pos, len);
  return same;
}

void MappedFile::CountRead(std::uint64_t pos, std::uint64_t len) {
  // A read of a few bytes can map a whole large page of the file's cache:
  // each region of kRegion bytes that reads enter counts whole.
  constexpr std::uint64_t kRegion = std::uint64_t{2} << 20;
  const std::uint64_t first = pos / kRegion;
  const std::uint64_t last = (pos + std::max<std::uint64_t>(len, 1) - 1) / kRegion;
  const std::uint64_t entered = last - first + (first == last_region_ ? 0 : 1);
  last_region_ = last;
  ReleaseAfter(entered * kRegion);
}

void MappedFile::ReadThrough(std::uint64_t pos, std::size_t len,
                             const std::function<void(const unsigned char*, std::size_t)>& read) {
  GuardedRead(base_, base_ + size_, path_, [&] { read(base_ + pos, len); });
}

void MappedFile::Populate(std::uint64_t pos, std::uint64_t len) noexcept {
#ifdef MADV_POPULATE_READ
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t from = pos / page * page;
  std::uint64_t to = std::min(size_, pos + len);
  if (to <= from) return;
  if (from >= ready_from_ && to <= ready_to_) return;  // made ready by an earlier call
  // A range that goes on from the last one (small items one after another)
  // takes kReadyAhead bytes past it along: one call for many items.
  if (from >= ready_from_ && from <= ready_to_ + kReadyAhead) to = std::min(size_, std::max(to, from + kReadyAhead));
  // Fails (EFAULT) where the file no longer reaches; the read there says so.
  ::madvise(const_cast<unsigned char*>(base_ + from), static_cast<std::size_t>(to - from), MADV_POPULATE_READ);
  ready_from_ = from;
  ready_to_ = to;
#else
  (void)pos;
  (void)len;
#endif
}

void MappedFile::ReleaseAfter(std::uint64_t bytes) {
  unreleased_ += bytes;
  if (unreleased_ >= kReleaseStep) Release();
}

void MappedFile::Release() {
  if (base_ == nullptr) return;
  ::madvise(const_cast<unsigned char*>(base_), static_cast<std::size_t>(size_), MADV_DONTNEED);
  unreleased_ = 0;
  ready_from_ = 0;
  ready_to_ = 0;
}

}  // namespace omf
