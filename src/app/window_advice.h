// The engine's messages in the window's words. A few of them end with
// advice given as command-line syntax ("omf replay -o <folder>"); the
// window says what to do in the window instead.
#pragma once

#include <string>

namespace omf::app {

std::string InWindowWords(const std::string& message);

}  // namespace omf::app
