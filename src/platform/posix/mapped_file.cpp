#include "platform/mapped_file.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/error.h"
#include "platform/fault_injection.h"

namespace omf {
namespace {

// The jump target of the guarded read under way on this thread, if any.
thread_local sigjmp_buf* guard = nullptr;

void OnBusError(int signal, siginfo_t*, void*) {
  if (guard != nullptr) siglongjmp(*guard, 1);
  // Not ours: the default action, as if no handler were installed.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void InstallBusErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;  // SIGBUS stays unblocked after the jump back
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
  });
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Map(const FileStream& file, std::uint64_t size) {
  if (size == 0 || size > SIZE_MAX) return nullptr;
  void* data = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, static_cast<int>(file.Native()), 0);
  if (data == MAP_FAILED) return nullptr;
  InstallBusErrorHandler();
  return std::unique_ptr<MappedFile>(new MappedFile(static_cast<const unsigned char*>(data), size));
}

MappedFile::~MappedFile() { ::munmap(const_cast<unsigned char*>(data_), static_cast<std::size_t>(size_)); }

bool MappedFile::ReadGuarded(std::uint64_t pos, void* out, std::size_t n) const {
  if (pos > size_ || n > size_ - pos) return false;
  sigjmp_buf here;
  if (sigsetjmp(here, 0) != 0) {
    guard = nullptr;
    return false;
  }
  guard = &here;
  std::memcpy(out, data_ + pos, n);
  guard = nullptr;
  return true;
}

void PieceWriter::Add(std::uint64_t pos, std::size_t len) {
  if (len == 0) return;
  if (count_ > 0 && pieces_[count_ - 1].pos + pieces_[count_ - 1].len == pos) {
    pieces_[count_ - 1].len += len;  // continues the last piece
  } else {
    if (count_ == kMaxPieces) Flush();
    pieces_[count_++] = {pos, len};
  }
  bytes_ += len;
  if (bytes_ >= kMaxBytes) Flush();
}

void PieceWriter::Flush() {
  if (count_ == 0) return;
  if (const int fault = InjectedFault(FaultSite::kWrite, out_.Path())) throw StreamWriteError(SystemReason(fault));
  iovec iov[kMaxPieces];
  for (std::size_t i = 0; i < count_; ++i) {
    if (pieces_[i].pos > map_.Size() || pieces_[i].len > map_.Size() - pieces_[i].pos) throw StreamReadError();
    iov[i].iov_base = const_cast<unsigned char*>(map_.Data() + pieces_[i].pos);
    iov[i].iov_len = pieces_[i].len;
  }
  // The kernel reads the mapped pages itself: a page past the end of a
  // file that shrank gives EFAULT here, not SIGBUS.
  std::size_t first = 0;
  std::uint64_t at = out_.Position();
  while (first < count_) {
    const ssize_t put = ::pwritev(static_cast<int>(out_.Native()), iov + first, static_cast<int>(count_ - first),
                                  static_cast<off_t>(at));
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno == EFAULT) throw StreamReadError();
      throw StreamWriteError(SystemReason(errno));
    }
    if (put == 0) throw StreamWriteError(SystemReason(ENOSPC));
    at += static_cast<std::uint64_t>(put);
    for (auto left = static_cast<std::size_t>(put); left > 0;) {
      if (left >= iov[first].iov_len) {
        left -= iov[first].iov_len;
        ++first;
      } else {
        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
        iov[first].iov_len -= left;
        left = 0;
      }
    }
  }
  out_.Seek(at);
  count_ = 0;
  bytes_ = 0;
}

}  // namespace omf
