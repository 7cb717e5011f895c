#include "cli/Commands.h"

#include "model/AVIReader.h"
#include "validation/MediaValidatorControlInterface.h"

bool CheckLoadable(const std::string& fileName, std::FILE* err) {
    if (!FileExists(fileName)) {
        std::fputs("File not found.\n", err);
        return false;
    }
    if (!IsAVIFile(fileName)) {
        std::fputs("Invalid AVI file.\n", err);
        return false;
    }
    return true;
}

int RunReports(const std::string& fileName, std::FILE* out, std::FILE* err) {
    if (!CheckLoadable(fileName, err)) return ExitFailed;
    TAVIReader reader;
    // The file model numbers its report types as the validation contract does.
    reader.ReportFunction = [out](int32_t, int32_t reportType, const char* message, int32_t code) {
        std::fprintf(out, "%d %s: %s\n", code, ReportTypeToStr(reportType).c_str(), message);
        return 0;
    };
    if (reader.LoadFile(fileName) != S_OK) {
        // Gone or changed between the check and the load.
        std::fputs("Invalid AVI file.\n", err);
        return ExitFailed;
    }
    return ExitOk;
}
