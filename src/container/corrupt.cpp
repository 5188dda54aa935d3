/*
 * Builds a CorruptContainer's message from the container path, the fault and the file offset.
 */
#include "container/corrupt.h"

namespace omf::container {

CorruptContainer::CorruptContainer(const std::string& path, const std::string& what, std::uint64_t offset)
    : Error("Corrupt container " + path + ": " + what + " (file offset " + std::to_string(offset) + ")") {}

}  // namespace omf::container
