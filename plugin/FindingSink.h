#pragma once
// Where the checks' findings go, as (module id, report type, message), and how many of one kind are
// listed before the rest are summed up.

#include <cstdint>
#include <functional>
#include <string>

using TFindingSink = std::function<void(int32_t moduleId, int32_t reportType, const std::string& message)>;

// Findings of one kind beyond this count are summed up in one line.
inline constexpr int MaxFindingsPerKind = 20;
