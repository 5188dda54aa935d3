/*
 * Holds a text file's lines in memory with index-checked access, and converts between text and
 * lines. Loading reads the whole file, drops a leading UTF-8 byte-order mark, cuts at the first
 * NUL and splits at line ends. Saving joins every line with CR LF and replaces the file whole.
 */
#include "manifest/line_list.h"

#include <cstring>

#include "platform/error.h"
#include "platform/file_stream.h"
#include "platform/replacing_file.h"

namespace omf {

const std::string& LineList::Get(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw ListIndexOutOfBounds(index);
  return lines_[static_cast<std::size_t>(index)];
}

void LineList::Set(std::int32_t index, std::string line) {
  if (index < 0 || index >= Count()) throw ListIndexOutOfBounds(index);
  lines_[static_cast<std::size_t>(index)] = std::move(line);
}

void LineList::Truncate(std::int32_t count) {
  // A negative count also leaves the list as it is.
  if (count >= 0 && count < Count()) lines_.resize(static_cast<std::size_t>(count));
}

std::vector<std::string> LineList::SplitText(std::string_view text, std::int32_t* nul_line) {
  if (nul_line != nullptr) *nul_line = 0;
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    text = text.substr(0, nul);
    // The NUL's line: the one a character in its place would end up in.
    if (nul_line != nullptr) *nul_line = static_cast<std::int32_t>(SplitText(std::string(text) + 'x').size());
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // A CR is merged only with an LF that follows it, so CR LF is one line end and LF CR is two.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string LineList::JoinText() const {
  std::size_t total = 0;
  for (const auto& l : lines_) total += l.size() + 2;
  std::string text;
  text.reserve(total);
  for (const auto& l : lines_) {
    text += l;
    text += "\r\n";
  }
  return text;
}

void LineList::LoadFromFile(const std::string& path) {
  lines_.clear();
  nul_line_ = 0;
  FileStream in = FileStream::Open(path, OpenMode::kReadShared);
  std::string text(static_cast<std::size_t>(in.Size()), '\0');
  // The read may bring fewer bytes than the reported size, so the text is cut to what was actually
  // read.
  text.resize(in.Read(text.data(), text.size()));
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::string_view content = text;
  if (content.substr(0, kByteOrderMark.size()) == kByteOrderMark) content.remove_prefix(kByteOrderMark.size());
  lines_ = SplitText(content, &nul_line_);
}

void LineList::SaveToFile(const std::string& path) const { WriteWholeFile(path, JoinText()); }

Error ListIndexOutOfBounds(std::int64_t index) {
  return Error("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace omf
