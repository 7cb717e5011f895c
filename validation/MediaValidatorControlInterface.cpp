/*
 * Turns the contract's module ids and report types into the names shown by the window, the XML
 * report and the text output.
 */
#include "validation/MediaValidatorControlInterface.h"

// Ids 0, 99 and 101 have names here but no constants; every other id without a case gives
// "Unknown".
std::string ModuleIdToStr(int32_t moduleId) {
    switch (moduleId) {
    case 0: return "None";
    case MV_MODULE_RIFF: return "Brenmoor Validator";
    case MV_MODULE_PARSER: return "Corvath Validator";
    case MV_MODULE_HEADERS: return "Dovrel Validator";
    case MV_MODULE_IDX1: return "Eskane Validator";
    case MV_MODULE_OPENDML: return "Farvish Validator";
    case MV_MODULE_SUMMARY: return "Gorsley Validator";
    case MV_MODULE_STREAM_DATA: return "Hollet Validator";
    case 99: return "Ilmarsh Validator";
    case 101: return "Jessamor Validator";
    default: return "Unknown";
    }
}

std::string ReportTypeToStr(int32_t reportType) {
    switch (reportType) {
    case MV_REPORT_NONE: return "None";
    case MV_REPORT_INFO: return "Info";
    case MV_REPORT_WARNING: return "Warning";
    case MV_REPORT_ERROR: return "Error";
    default: return "Unknown";
    }
}

// Only module 6 differs from ModuleIdToStr: it is shown by its extended name.
std::string ReportModuleName(int32_t moduleId) {
    return moduleId == MV_MODULE_SUMMARY ? "Gorsley Extended Validator" : ModuleIdToStr(moduleId);
}
