// libFuzzer target: the validator plug-in's run over the input as a file, through the same runner the
// plug-in's thread calls (ValidateAVIFile and every module's checks), with the findings read in full.
// Any input must give a finished run without a crash, a leak or undefined behaviour.

#include "fuzz/FuzzSupport.h"
#include "platform/DebugOutput.h"
#include "plugin/AVIValidator.h"
#include "validation/MediaValidatorControlInterface.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {
std::unique_ptr<TMemoryFile> Input;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Input = std::make_unique<TMemoryFile>("ravelin-fuzz-validate");
    SetDebugSink([](const std::string& line) { FuzzSink(line.size()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input->Assign(data, size);
    size_t findings = 0;
    size_t checksum = 0;
    const TFindingSink sink = [&](int32_t moduleId, int32_t reportType, const std::string& message) {
        // The host copies every message byte by byte; so does this.
        for (const char c : message) checksum = checksum * 31 + static_cast<unsigned char>(c);
        FUZZ_CHECK(reportType >= MV_REPORT_NONE && reportType <= MV_REPORT_ERROR);
        FuzzSink(static_cast<size_t>(moduleId));
        ++findings;
    };
    TValidationProgress progress;
    const bool finished = ValidateAVIFile(Input->Path(), sink, progress);
    // Nothing asks this run to stop, and the file is there: it must finish, summary and all.
    FUZZ_CHECK(finished);
    FUZZ_CHECK(progress.Percent.load() == 100.0);
    FUZZ_CHECK(findings > 0);
    FuzzSink(checksum);
    return 0;
}
