/*
 * Formats report text and passes findings to the sink. At most MaxFindingsPerKind findings of each
 * kind are listed, and Flush sums up the rest.
 */
#include "plugin/Findings.h"

#include "validation/MediaValidatorControlInterface.h"

#include <cstdarg>
#include <cstdio>

std::string Format(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf writes at most 1023 characters plus the terminator, so longer text comes back cut
    // short.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string TChunkAt::Name() const {
    return Format("'%s' at 0x%016llX", FourCCToStr(Id).c_str(), static_cast<unsigned long long>(Offset));
}

void TFindings::Add(int32_t module, int32_t type, const char* kind, const std::string& message) {
    if (Count(module, type, kind)) FSink(module, type, message);
}

bool TFindings::Count(int32_t module, int32_t type, const char* kind) {
    if (type == MV_REPORT_ERROR) ++FErrors;
    if (type == MV_REPORT_WARNING) ++FWarnings;
    auto it = FKinds.find(std::string_view(kind));
    if (it == FKinds.end()) it = FKinds.emplace(kind, TKind{}).first;
    TKind& k = it->second;
    k.Module = module;
    k.Type = type;
    // Every finding is counted, whether it is listed or not; with 25 of one kind, 20 reach the
    // sink and Flush reports the other 5.
    return ++k.Count <= MaxFindingsPerKind;
}

void TFindings::Flush() {
    // Each summary line carries the module and type of the last finding of its kind. Clearing the
    // kinds afterwards starts the counting afresh.
    for (auto& [kind, k] : FKinds)
        if (k.Count > MaxFindingsPerKind)
            FSink(k.Module, k.Type,
                  Format("%lld further findings of this kind not listed: %s",
                         static_cast<long long>(k.Count - MaxFindingsPerKind), kind.c_str()));
    FKinds.clear();
}
