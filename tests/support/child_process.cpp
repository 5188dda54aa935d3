/*
 * Keeps a process-wide registry from names to child functions. RunChild hands the registered
 * function to StartChild, and RunChildFromCommandLine runs a child in a restarted process whose
 * command line carries the flag and the name.
 */
#include "support/child_process.h"

#include <map>

#include "platform/console.h"

namespace omf::testing {
namespace {

constexpr const char* kChildFlag = "--omf-test-child";

std::map<std::string, ChildMain>& Registry() {
  // A function-local static exists before its first use, so registrations made during static
  // initialisation in other files do not depend on initialisation order.
  static std::map<std::string, ChildMain> children;
  return children;
}

}  // namespace

// Returns false and keeps the first function when the name is already registered.
bool RegisterChild(const char* name, ChildMain main) { return Registry().emplace(name, main).second; }

int RunChild(const std::string& name, const std::vector<std::string>& args) {
  // at throws std::out_of_range for a name that was never registered.
  return StartChild(kChildFlag, name, args, Registry().at(name));
}

std::optional<int> RunChildFromCommandLine(int argc, char** argv) {
  const std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  // The expected layout is the program, the flag, the child's name, then the child's arguments.
  if (arguments.size() < 3 || arguments[1] != kChildFlag) return std::nullopt;
  const auto child = Registry().find(arguments[2]);
  // A flagged command line with an unknown name exits with 127.
  if (child == Registry().end()) return 127;
  return child->second(std::vector<std::string>(arguments.begin() + 3, arguments.end()));
}

}  // namespace omf::testing
