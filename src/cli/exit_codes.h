#pragma once

namespace omf::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitError = 1;    // an error ended the run
inline constexpr int kExitUsage = 2;    // a mistyped command line
inline constexpr int kExitPartial = 3;  // completed, with failures left out or items refused
// 128 + the signal's number: stopped by a signal, 130 for SIGINT and 143
// for SIGTERM (cli/signal_watch.h)

}  // namespace omf::cli
