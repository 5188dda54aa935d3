/*
 * Keeps up to kMaxPages pages of the previewed bytes, keyed by page number, and turns them into
 * hex lines. It also tracks one read at a time: Request says whether to start, skip or interrupt a
 * read, Reading and ReadEnded bracket it, Store keeps what it brought, and TakeWanted hands back
 * the page asked for meanwhile. Reset bumps the serial, so a read begun for earlier bytes can be
 * told apart.
 */
#include "app/preview_pages.h"

#include <algorithm>

#include "app/preview_text.h"

namespace omf::app {

void PreviewPages::Reset(std::uint64_t length) {
  ++serial_;
  length_ = length;
  pages_.clear();
  wanted_.reset();
}

// Rounds up: 17 bytes give (17 + 15) / 16 = 2 lines, and a length of zero gives none.
std::uint64_t PreviewPages::LineCount() const { return (length_ + kHexLineBytes - 1) / kHexLineBytes; }

std::uint64_t PreviewPages::PageOfLine(std::uint64_t line) { return line * kHexLineBytes / kPageBytes; }

bool PreviewPages::Line(std::uint64_t line, std::string& text) const {
  const std::uint64_t offset = line * kHexLineBytes;
  if (offset >= length_) return false;
  const std::uint64_t page = offset / kPageBytes;
  const auto it = pages_.find(page);
  if (it == pages_.end()) return false;
  const auto in_page = static_cast<std::size_t>(offset - page * kPageBytes);
  if (in_page >= it->second.size()) return false;
  text = HexLine(offset, it->second.data() + in_page, std::min(kHexLineBytes, it->second.size() - in_page));
  return true;
}

PreviewPages::Ask PreviewPages::Request(std::uint64_t page) {
  if (Holds(page)) return Ask::kNothing;
  if (!reading_) return Ask::kStartRead;
  // A page already on its way for the current bytes needs no second request; a read begun before a
  // Reset carries an older serial and does not count.
  if (reading_->serial == serial_ && reading_->page == page) return Ask::kNothing;
  wanted_ = page;
  return Ask::kInterruptRead;
}

void PreviewPages::Reading(std::uint64_t page) { reading_ = Read{serial_, page}; }

void PreviewPages::Store(std::uint64_t page, std::vector<unsigned char> bytes) {
  pages_.erase(page);
  while (pages_.size() >= kMaxPages) {  // the page farthest from this one goes
    const auto far = std::max_element(pages_.begin(), pages_.end(), [page](const auto& a, const auto& b) {
      const auto da = a.first > page ? a.first - page : page - a.first;
      const auto db = b.first > page ? b.first - page : page - b.first;
      return da < db;
    });
    pages_.erase(far);
  }
  pages_[page] = std::move(bytes);
}

std::optional<std::uint64_t> PreviewPages::TakeWanted() {
  std::optional<std::uint64_t> next;
  if (wanted_ && !Holds(*wanted_)) next = wanted_;
  wanted_.reset();
  return next;
}

}  // namespace omf::app
