// The item browser's preview cache: pages of kPageBytes bytes of the
// previewed item, the hexadecimal lines read from them, and the order in
// which pages are read. One page is read at a time; a page asked for
// while another is read is read next (the newest request wins), and the
// read under way is to be stopped. At most kMaxPages pages are kept: the
// one farthest from a page that comes in goes.
//
// The reads themselves are the controller's (tasks off the window's
// thread); this only keeps their results and says what to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace omf::app {

class PreviewPages {
 public:
  static constexpr std::size_t kPageBytes = std::size_t{64} * 1024;
  static constexpr std::size_t kMaxPages = 32;

  // Other bytes are previewed (`length` of them): the pages and the page
  // asked for go, and a read under way brings nothing that is kept
  // (Serial changes).
  void Reset(std::uint64_t length);
  std::uint64_t Length() const { return length_; }
  // Changes with every Reset; a read's result is stored only when the
  // serial it began under is still the current one.
  std::uint64_t Serial() const { return serial_; }

  std::uint64_t LineCount() const;
  // The page that holds hexadecimal line `line`.
  static std::uint64_t PageOfLine(std::uint64_t line);
  // Line `line` (preview_text.h's HexLine); false when it lies past the
  // end or its page is not held.
  bool Line(std::uint64_t line, std::string& text) const;
  bool Holds(std::uint64_t page) const { return pages_.count(page) > 0; }

  enum class Ask {
    kNothing,        // held, or being read for the current bytes
    kStartRead,      // no read under way: read it now (then Reading)
    kInterruptRead,  // another read is under way: it is read next; stop that one
  };
  Ask Request(std::uint64_t page);
  // A read of `page` begins under the current serial.
  void Reading(std::uint64_t page);
  // The read under way ended (whatever it brought).
  void ReadEnded() { reading_.reset(); }
  // Keeps `bytes` as `page`, of the current bytes.
  void Store(std::uint64_t page, std::vector<unsigned char> bytes);
  // The page asked for while a read was under way, unless it has come in
  // since; asked once.
  std::optional<std::uint64_t> TakeWanted();

 private:
  struct Read {
    std::uint64_t serial;
    std::uint64_t page;
  };
  std::uint64_t length_ = 0;
  std::uint64_t serial_ = 0;
  std::map<std::uint64_t, std::vector<unsigned char>> pages_;
  std::optional<Read> reading_;
  std::optional<std::uint64_t> wanted_;
};

}  // namespace omf::app
