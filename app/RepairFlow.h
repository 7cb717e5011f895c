#pragma once
// File > Save Repaired Copy: the copy's name asked for, the repair run on the worker with its share
// done on the processing indicator, and the outcome told.

#include <optional>
#include <string>

class QWidget;
class TBackgroundWork;

// Repairs source into a copy the user names. The copy's name when it was written and the user wants
// it opened; nothing otherwise.
[[nodiscard]] std::optional<std::string> SaveRepairedCopy(QWidget* window, TBackgroundWork& work,
                                                          const std::string& source);
