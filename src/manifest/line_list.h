// Lists of text lines as the manifest, log and project-list files hold them.
//
// Files are 8-bit text, not converted. Saving writes every line followed by
// CR LF. Loading splits at CR LF, a lone CR or a lone LF (LF CR is two line
// ends); the text ends at the end of the file or its first NUL byte, whose
// line is told (NulLine), since no text written as lines holds one; a
// UTF-8 byte-order mark at the start of a file (an editor's) is no part of
// the first line; a last line without a line end is still a line, a line
// end at the very end adds no empty line, and an empty file has no lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace omf {

// "List index out of bounds (%d)"
[[nodiscard]] Error ListIndexOutOfBounds(std::int64_t index);

class LineList {
 public:
  // Index-checked access; raises "List index out of bounds (%d)".
  const std::string& Get(std::int32_t index) const;
  void Set(std::int32_t index, std::string line);

  void Add(std::string line) { lines_.push_back(std::move(line)); }
  void Clear() { lines_.clear(); }
  std::int32_t Count() const { return static_cast<std::int32_t>(lines_.size()); }
  // Drops every line from `count` on (no-op when the list is shorter).
  void Truncate(std::int32_t count);
  const std::vector<std::string>& Lines() const { return lines_; }

  // Replaces the lines with the file's; raises "Cannot open file %s" (the
  // list is then empty) or "Stream read error".
  void LoadFromFile(const std::string& path);
  // After LoadFromFile: the number (from 1, as editors count) of the line
  // that holds the file's first NUL byte, where its text was cut; 0 when
  // it holds none.
  std::int32_t NulLine() const { return nul_line_; }
  // Creates or replaces the file as a whole (platform/replacing_file.h);
  // raises "Cannot create file %s" or "Stream write error", and the file
  // that was there stays as it was.
  void SaveToFile(const std::string& path) const;

  // `nul_line`, when given, gets the number of the line (from 1) that holds
  // the first NUL byte, or 0.
  static std::vector<std::string> SplitText(std::string_view text, std::int32_t* nul_line = nullptr);
  std::string JoinText() const;

 private:
  std::vector<std::string> lines_;
  std::int32_t nul_line_ = 0;
};

}  // namespace omf
