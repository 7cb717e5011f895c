// libFuzzer target: loads the input as a file, with a report function installed, and exports its
// structure to /dev/null. Every input must load or be refused without a crash, a leak or undefined
// behaviour, and every file that loads must export.

#include "fuzz/FuzzSupport.h"
#include "model/AVIReader.h"
#include "platform/DebugOutput.h"
#include "presentation/StructureExport.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>

namespace {
std::unique_ptr<TMemoryFile> Input;
int NullFd = -1;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Input = std::make_unique<TMemoryFile>("ravelin-fuzz-export");
    NullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (NullFd < 0) FuzzFail("open /dev/null");
    // Debug lines still get formatted, but do not flood the fuzzer's output.
    SetDebugSink([](const std::string& line) { FuzzSink(line.size()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input->Assign(data, size);
    TAVIReader reader;
    size_t messageBytes = 0;
    reader.ReportFunction = [&messageBytes](int32_t, int32_t, const char* message, int32_t) -> int32_t {
        // Reading the whole message shows a report text that is not a terminated string.
        messageBytes += std::strlen(message);
        return 0;
    };
    if (reader.LoadFile(Input->Path()) != S_OK) return 0;
    try {
        WriteStructureExport(NullFd, Input->Path(), reader);
    } catch (const EExportWrite&) {
        // /dev/null takes everything: a write failure here is a fault.
        FuzzFail("export to /dev/null failed");
    }
    FuzzSink(messageBytes);
    return 0;
}
