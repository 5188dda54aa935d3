/*
 * Turns mistakes on the command line into messages through Say, each naming the nearest known name
 * where ClosestName finds one. WithHelpCommand rewrites a leading "help" into "--help" for the
 * parser. KnownCommand checks the first argument against the subcommands and options of `app`
 * before parsing. SayUsageError explains a parse error afterwards. Each message about an unknown
 * name or a parse error ends with where help is found.
 */
#include "cli/usage.h"

#include <algorithm>

#include "cli/closest_name.h"
#include "cli/messages.h"

namespace omf::cli {
namespace {

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // The predicate that accepts all returns every subcommand; the call without one, as in
  // SayUsageError, returns only those selected while parsing.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  return names;
}

std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : app.get_options()) {
    // Long names get "--" and short ones "-", so the list compares directly with what was typed,
    // such as "--verbose" or "-v".
    for (const auto& name : opt->get_lnames()) names.push_back("--" + name);
    for (const auto& name : opt->get_snames()) names.push_back("-" + name);
  }
  return names;
}

// "unknown ... 'typed'", then the nearest of `names` when one is near.
void SayUnknown(const std::string& what, const std::string& typed, const std::vector<std::string>& names) {
  Say("unknown " + what + " '" + typed + "'");
  const std::string nearest = ClosestName(typed, names);
  if (!nearest.empty()) Say("Did you mean '" + nearest + "'?");
}

}  // namespace

std::vector<std::string> WithHelpCommand(std::vector<std::string> args) {
  if (args.empty() || args[0] != "help") return args;
  // "help" alone becomes {"--help"}; "help undo x" becomes {"undo", "--help"}, and anything after
  // the command name is dropped.
  if (args.size() == 1) return {"--help"};
  return {args[1], "--help"};
}

bool KnownCommand(const CLI::App& app, const std::vector<std::string>& args) {
  // Nothing typed, or an empty first argument, is left for the parser to judge.
  if (args.empty() || args[0].empty()) return true;
  if (args[0][0] == '-') {
    // Before the command only the program's own options may stand.
    const std::string typed = args[0].substr(0, args[0].find('='));
    const std::vector<std::string> options = OptionNames(app);
    if (std::find(options.begin(), options.end(), typed) != options.end()) return true;
    SayUnknown("option", typed, options);
    Say("See 'omf --help'.");
    return false;
  }
  const std::vector<std::string> names = CommandNames(app);
  for (const auto& name : names) {
    if (name == args[0]) return true;
  }
  SayUnknown("command", args[0], names);
  Say("See 'omf --help' for the commands.");
  return false;
}

void SayUsageError(CLI::App& app, const CLI::ParseError& error) {
  const auto selected = app.get_subcommands();
  // The first selected subcommand is where the error arose; its leftover arguments are tried
  // first, then the program's own.
  CLI::App& where = selected.empty() ? app : *selected.front();
  const std::string command = selected.empty() ? "omf" : "omf " + where.get_name();
  std::vector<std::string> extras = where.remaining();
  if (extras.empty()) extras = app.remaining();
  // Only an extras error with something left over is told by name; any other error falls through
  // to the parser's text.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extras.empty()) {
    const std::string& first = extras.front();
    // A lone "-" is reported as an unexpected argument, not as an option.
    if (first.size() > 1 && first[0] == '-') {
      SayUnknown("option", first.substr(0, first.find('=')), OptionNames(where));
    } else {
      Say("unexpected argument '" + first + "'");
    }
    Say("See '" + command + " --help'.");
    return;
  }
  SayUsageError(command, error.what());
}

void SayUsageError(const std::string& command, const std::string& text) {
  Say(text);
  Say("See '" + command + " --help'.");
}

}  // namespace omf::cli
