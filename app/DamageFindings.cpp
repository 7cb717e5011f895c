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

// A parser finding by its offset and text, the text viewed where the parser's list holds it.
struct TPlace {
    int64_t Offset;
    std::string_view Text;
    bool operator==(const TPlace&) const = default;
};
struct TPlaceHash {
    size_t operator()(const TPlace& p) const noexcept {
        return std::hash<std::string_view>()(p.Text) ^ (std::hash<int64_t>()(p.Offset) * 31);
    }
};
} // namespace

bool IsPlacedDamage(const TReport& report) {
    return report.Offset.has_value() && (report.Type == REPORT_WARNING || report.Type == REPORT_ERROR);
}

std::vector<TDamageFinding> ValidatorDamage(const std::vector<TCustomReport>& validator,
                                            const std::vector<TDamageFinding>& parser) {
    std::vector<TDamageFinding> damage;
    // Made only when the validator repeated a report: a damaged file may have hundreds of thousands.
    std::unordered_set<TPlace, TPlaceHash> parserPlaces;
    for (const TCustomReport& r : validator) {
        if (!r.Offset || (r.ReportType != MV_REPORT_WARNING && r.ReportType != MV_REPORT_ERROR)) continue;
        const std::string_view text = WithoutParserTail(r.Message);
        if (text.size() != r.Message.size()) {
            if (parserPlaces.empty())
                for (const TDamageFinding& f : parser) parserPlaces.insert({f.Offset, f.Text});
            if (parserPlaces.count({*r.Offset, text}) != 0) continue;
        }
        damage.push_back({*r.Offset, r.ReportType == MV_REPORT_ERROR ? REPORT_ERROR : REPORT_WARNING, r.Message});
    }
    return damage;
}

std::vector<const TDamageFinding*> InFileOrder(const std::vector<TDamageFinding>& parser,
                                               const std::vector<TDamageFinding>& validator) {
    std::vector<const TDamageFinding*> all;
    all.reserve(parser.size() + validator.size());
    for (const TDamageFinding& f : parser) all.push_back(&f);
    for (const TDamageFinding& f : validator) all.push_back(&f);
    const auto byOffset = [](const TDamageFinding* a, const TDamageFinding* b) { return a->Offset < b->Offset; };
    // The reader reports in file order but for a list's own, raised once its chunks are read.
    if (!std::is_sorted(all.begin(), all.end(), byOffset)) std::stable_sort(all.begin(), all.end(), byOffset);
    return all;
}
