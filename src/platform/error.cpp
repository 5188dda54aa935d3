/*
 * Builds the platform layer's error messages from a head, a subject and an optional reason.
 */
#include "platform/error.h"

#include <string_view>

namespace omf {
namespace {

// head + subject, then ": " + reason when there is one.
std::string Message(std::string_view head, std::string_view subject, std::string_view reason) {
  std::string out;
  // The 2 is room for the ": " that comes before the reason.
  out.reserve(head.size() + subject.size() + 2 + reason.size());
  out.append(head).append(subject);
  if (!reason.empty()) out.append(": ").append(reason);
  return out;
}

}  // namespace

Error CannotOpenFile(const std::string& path, const std::string& reason) {
  return Error(Message("Cannot open file ", path, reason));
}

Error CannotCreateFile(const std::string& path, const std::string& reason) {
  return Error(Message("Cannot create file ", path, reason));
}

Error StreamReadError(const std::string& path, const std::string& reason) {
  // With no path the head has no colon, so a reason gives "Stream read error: reason". With a path
  // it reads "Stream read error: /d/a.omf: reason".
  return Error(Message(path.empty() ? "Stream read error" : "Stream read error: ", path, reason));
}

Error StreamWriteError(const std::string& path, const std::string& reason) {
  return Error(Message(path.empty() ? "Stream write error" : "Stream write error: ", path, reason));
}

}  // namespace omf
