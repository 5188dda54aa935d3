#pragma once

namespace omf::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitError = 1;    // an error ended the run
inline constexpr int kExitUsage = 2;    // a mistyped command line
inline constexpr int kExitPartial = 3;  // completed, with failures left out or items refused
// `omf diff`, as cmp(1) and diff(1) have them:
inline constexpr int kExitSame = 0;       // the containers are identical
inline constexpr int kExitDifferent = 1;  // they differ
inline constexpr int kExitTrouble = 2;    // a container could not be read, or a usage error
// 128 + the signal's number: stopped by a signal, 130 for SIGINT and 143
// for SIGTERM (cli/signal_watch.h)

}  // namespace omf::cli
