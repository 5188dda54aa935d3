// Windows: no mapping is offered (a view whose file shrinks raises an
// exception in whatever touches it, also inside WriteFile); callers read
// the file instead.
#include "platform/mapped_file.h"

namespace omf {

MappedFile::MappedFile(MappedFile&&) noexcept {}
MappedFile& MappedFile::operator=(MappedFile&&) noexcept { return *this; }
MappedFile::~MappedFile() = default;
void MappedFile::Unmap() noexcept {}

MappedFile MappedFile::Map(const FileStream&, std::uint64_t) noexcept { return {}; }

// Never reached: Map gives no mapping here.
void MappedFile::ReadScattered(std::uint64_t, std::size_t, std::size_t, std::size_t, unsigned char*) {}
bool MappedFile::SameBytes(std::uint64_t, const unsigned char*, std::size_t) { return false; }
void MappedFile::ReadThrough(std::uint64_t, std::size_t,
                             const std::function<void(const unsigned char*, std::size_t)>&) {}

void MappedFile::Populate(std::uint64_t, std::uint64_t) noexcept {}
void MappedFile::ReleaseAfter(std::uint64_t) {}
void MappedFile::Release() {}

}  // namespace omf
