#pragma once
// Runs one child process per file, a number of them at a time, and collects what each leaves.

#include "cli/BatchOutcome.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The command line of the child for one file, the program's own name first.
using TBatchCommand = std::function<std::vector<std::string>(size_t index)>;
// Called whenever outcomes may have become done, with how many are.
using TBatchSettled = std::function<void(size_t done)>;

// Runs exe once for each outcome, with the command line command(i) and standard input from /dev/null,
// at most jobs at once, started in order. Fills outcomes[i] from what the child prints and how it ends.
// A child refused for a limit on processes or descriptors waits for one of the others to end, or when
// none runs, for a short while, and is tried again; one that still cannot start is NotStarted with
// the reason. settled is called after each round of starts and after each wait. Empty when every child has ended, else
// why waiting on them failed.
[[nodiscard]] std::string RunChildren(const std::string& exe, const TBatchCommand& command, size_t jobs,
                                      std::vector<TBatchOutcome>& outcomes, const TBatchSettled& settled);
