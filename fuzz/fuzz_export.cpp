// libFuzzer target: loads the input as a file, with a report function installed, and exports its
// structure to /dev/null. Every input must load or be refused without a crash, a leak or undefined
// behaviour, and every file that loads must export.

#include "model/AVIReader.h"
#include "platform/DebugOutput.h"
#include "presentation/StructureExport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
// One file per process, rewritten for every input: the reader opens files by name.
std::string InputPath;
int InputFd = -1;
int NullFd = -1;

void WriteInput(const uint8_t* data, size_t size) {
    if (::ftruncate(InputFd, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(InputFd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("TMPDIR");
    InputPath = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/ravelin-fuzz-XXXXXX";
    InputFd = ::mkstemp(InputPath.data());
    NullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (InputFd < 0 || NullFd < 0) std::abort();
    // The name is enough for the reader; the file goes when the process ends.
    std::atexit([] { ::unlink(InputPath.c_str()); });
    // Debug lines still get formatted, but do not flood the fuzzer's output.
    SetDebugSink([](const std::string& line) { (void)line.size(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput(data, size);
    TAVIReader reader;
    size_t messageBytes = 0;
    reader.ReportFunction = [&messageBytes](int32_t, int32_t, const char* message, int32_t) -> int32_t {
        // Reading the whole message shows a report text that is not a terminated string.
        messageBytes += std::strlen(message);
        return 0;
    };
    if (reader.LoadFile(InputPath) != S_OK) return 0;
    try {
        WriteStructureExport(NullFd, InputPath, reader);
    } catch (const EExportWrite&) {
        // /dev/null takes everything: a write failure here is a fault.
        std::abort();
    }
    return 0;
}
