// libFuzzer target: the repair into a new file. The input is the damaged file; when the repair says
// it repaired it, the output is loaded again and must be clean where the repair promises it: no
// Warning or Error from the parser, and no Error from the validator's structural checks (the RIFF
// sizes, the reader's reports, the legacy and the OpenDML indexes, the data chunks' streams) unless
// the repair said what remains; and a second repair of the output finds nothing to repair.

#include "fuzz/FuzzSupport.h"
#include "model/AVIReader.h"
#include "platform/DebugOutput.h"
#include "plugin/AVIValidator.h"
#include "repair/Repair.h"
#include "validation/MediaValidatorControlInterface.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {
std::unique_ptr<TMemoryFile> Input;
// The repair replaces its output by renaming a finished file into place, which needs a real folder.
std::string OutputPath;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Input = std::make_unique<TMemoryFile>("ravelin-fuzz-repair");
    const char* folder = std::getenv("TMPDIR");
    OutputPath = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/ravelin-fuzz-repair-" +
                 std::to_string(::getpid()) + ".avi";
    std::atexit([] { ::unlink(OutputPath.c_str()); });
    SetDebugSink([](const std::string& line) { FuzzSink(line.size()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input->Assign(data, size);
    ::unlink(OutputPath.c_str());
    const TRepairResult result = RepairFile(Input->Path(), OutputPath, TRepairOptions{});
    for (const TRepairChange& change : result.Changes) FuzzSink(change.Line().size());
    if (result.Outcome != TRepairOutcome::Repaired) {
        // Whatever went wrong, nothing is left at the output's name.
        FUZZ_CHECK(::access(OutputPath.c_str(), F_OK) != 0);
        return 0;
    }
    FUZZ_CHECK(!result.Changes.empty());
    bool told = false;       // the repair said what it could not mend
    bool toldErrors = false; // ... and that the model's Errors remain in the copy
    for (const TRepairChange& note : result.Notes) {
        told = told || note.What == "remains in the copy" || note.NewValue == "left as it is";
        toldErrors = toldErrors || note.What == "remains in the copy";
    }

    TAVIReader reader;
    reader.ReportFunction = [told, toldErrors](int32_t, int32_t type, const char* message, int32_t code) -> int32_t {
        if ((type == REPORT_ERROR && !toldErrors) || (type == REPORT_WARNING && !told)) {
            std::fprintf(stderr, "repaired file: report %d: %s\n", code, message);
            FuzzFail("the repaired file still raises a parser report");
        }
        return 0;
    };
    FUZZ_CHECK(reader.LoadFile(OutputPath) == S_OK);
    reader.UnloadFile();

    TValidationProgress progress;
    const TFindingSink sink = [told](int32_t moduleId, int32_t type, const std::string& message) {
        const bool structural = moduleId == MV_MODULE_RIFF || moduleId == MV_MODULE_IDX1 ||
                                moduleId == MV_MODULE_PARSER || moduleId == MV_MODULE_OPENDML ||
                                moduleId == MV_MODULE_STREAM_DATA;
        if (type == MV_REPORT_ERROR && structural && !told) {
            std::fprintf(stderr, "repaired file: %s\n", message.c_str());
            FuzzFail("the repaired file still has a structural fault");
        }
    };
    FUZZ_CHECK(ValidateAVIFile(OutputPath, sink, progress));

    TRepairOptions again;
    again.DryRun = true;
    const TRepairResult second = RepairFile(OutputPath, std::string(), again);
    for (const TRepairChange& change : second.Changes)
        std::fprintf(stderr, "second repair: %s\n", change.Line().c_str());
    FUZZ_CHECK(second.Outcome == TRepairOutcome::NothingToRepair);
    return 0;
}
