#include "validation/MediaValidatorControlInterface.h"

std::string ModuleIdToStr(int32_t moduleId) {
    switch (moduleId) {
    case 0: return "None";
    case 1: return "Brenmoor Validator";
    case 2: return "Corvath Validator";
    case 3: return "Dovrel Validator";
    case 4: return "Eskane Validator";
    case 5: return "Farvish Validator";
    case 6: return "Gorsley Validator";
    case 7: return "Hollet Validator";
    case 99: return "Ilmarsh Validator";
    case 101: return "Jessamor Validator";
    default: return "Unknown";
    }
}

std::string ReportTypeToStr(int32_t reportType) {
    switch (reportType) {
    case 0: return "None";
    case 1: return "Info";
    case 2: return "Warning";
    case 3: return "Error";
    default: return "Unknown";
    }
}

std::string ReportModuleName(int32_t moduleId) {
    return moduleId == 6 ? "Gorsley Extended Validator" : ModuleIdToStr(moduleId);
}
