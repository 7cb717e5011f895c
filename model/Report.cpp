/*
 * Wraps a text callback as a report sink that passes on each report's module, type, text and code.
 */
#include "model/Report.h"

TReportSink TextReportSink(TReportFunction function) {
    if (!function) return nullptr;
    return [function = std::move(function)](const TReport& report) {
        return function(report.Module, report.Type, report.Text.c_str(), report.Code);
    };
}
