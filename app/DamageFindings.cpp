#include "app/DamageFindings.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace {
// "... Offset 0x00000000 (parser report 205)" without its tail; the text as it is without one.
std::string_view WithoutParserTail(std::string_view text) {
    constexpr std::string_view Tail = " (parser report ";
    const size_t at = text.rfind(Tail);
    if (at == std::string_view::npos || text.empty() || text.back() != ')') return text;
    const std::string_view number = text.substr(at + Tail.size(), text.size() - 1 - at - Tail.size());
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return text;
    return text.substr(0, at);
}

std::string PlaceKey(int64_t offset, std::string_view text) {
    std::string key = std::to_string(offset);
    key += '\n';
    key += text;
    return key;
}
} // namespace

bool IsPlacedDamage(const TReport& report) {
    return report.Offset.has_value() && (report.Type == REPORT_WARNING || report.Type == REPORT_ERROR);
}

std::vector<TDamageFinding> MergeFindings(const std::vector<TDamageFinding>& parser,
                                          const std::vector<TCustomReport>& validator) {
    std::vector<TDamageFinding> merged = parser;
    std::unordered_set<std::string> parserPlaces;
    parserPlaces.reserve(parser.size());
    for (const TDamageFinding& f : parser) parserPlaces.insert(PlaceKey(f.Offset, f.Text));
    for (const TCustomReport& r : validator) {
        if (!r.Offset || (r.ReportType != MV_REPORT_WARNING && r.ReportType != MV_REPORT_ERROR)) continue;
        if (parserPlaces.count(PlaceKey(*r.Offset, WithoutParserTail(r.Message))) != 0) continue;
        merged.push_back({*r.Offset, r.ReportType == MV_REPORT_ERROR ? REPORT_ERROR : REPORT_WARNING, r.Message});
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const TDamageFinding& a, const TDamageFinding& b) { return a.Offset < b.Offset; });
    return merged;
}
