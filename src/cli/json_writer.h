// JSON documents that the commands print with --json: one value, built as
// the run goes, written out whole at its end.
//
// Every document is well-formed UTF-8, whatever bytes the names it holds
// have: file names on POSIX systems are bytes, not text. A string's
// ill-formed UTF-8 sequences are given as U+FFFD; a member that names a
// file (PathField) then has a second member, "<key>_bytes", with the name's
// bytes in hexadecimal, from which a reader gets the very name back. Where
// the name is well-formed the second member is left out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace omf::cli {

// A JSON string: quotes, backslashes and control characters escaped, each
// ill-formed UTF-8 sequence (its longest start that could have begun a
// character) replaced by U+FFFD, other bytes as they stand.
std::string JsonString(std::string_view text);

// Builds one JSON value. Commas and nesting are kept track of; keys are
// given before each member of an object.
//
//   JsonWriter json;
//   json.BeginObject().PathField("container", path).Key("entries").BeginArray();
//   ...
//   json.EndArray().EndObject();
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view value);
  JsonWriter& Number(std::uint64_t value);
  JsonWriter& SignedNumber(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // Key, then the value.
  JsonWriter& Field(std::string_view key, std::string_view value) { return Key(key).String(value); }
  JsonWriter& Field(std::string_view key, const char* value) { return Key(key).String(value); }
  JsonWriter& Field(std::string_view key, const std::string& value) { return Key(key).String(value); }
  JsonWriter& Field(std::string_view key, std::uint64_t value) { return Key(key).Number(value); }
  JsonWriter& Field(std::string_view key, std::uint32_t value) { return Key(key).Number(value); }
  JsonWriter& Field(std::string_view key, bool value) { return Key(key).Bool(value); }

  // A member that names a file: its text, and "<key>_bytes" with the
  // name's bytes in hexadecimal where they are not well-formed UTF-8.
  JsonWriter& PathField(std::string_view key, std::string_view path);
  // The same, or null (and no "<key>_bytes") where `path` is empty.
  JsonWriter& PathOrNull(std::string_view key, std::string_view path);

  // The text so far; a whole document once every Begin has its End.
  const std::string& Text() const { return out_; }

 private:
  // Before a value: the comma that separates it from the one before.
  void Separate();

  std::string out_;
  std::vector<bool> has_member_;  // per open object or array
  bool after_key_ = false;
};

}  // namespace omf::cli
