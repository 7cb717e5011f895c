// ravelin-cli against what a hostile user can hand it besides a file's bytes: FIFOs and devices where a
// file belongs, limits on the process (file size, processes, descriptors) set in a child before it
// starts the program.

#include "tests/AviBuilder.h"
#include "tests/TempFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace avi;
namespace fs = std::filesystem;

namespace {
std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A FIFO would block the open or the read for ever; a device has no size to map. Both are refused at
// once, as every other command refuses them.
TEST(HostileInput, NonRegularRepairInputAndPluginAreRefusedAtOnce) {
    TTempDir dir;
    const std::string fifo = dir.File("fifo.avi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteWholeFile(dir.File("ok.avi"), MinimalAvi());
    const std::string out = dir.File("out.avi");
    for (const std::string& in : {fifo, std::string("/dev/zero")}) {
        const TProgramRun run = RunProgram(RAVELIN_CLI, "repair '" + in + "' -o '" + out + "'", "timeout 20 ");
        EXPECT_EQ(run.Status, 2) << in;
        EXPECT_EQ(run.Err, "ravelin-cli: cannot read " + in + ": it is not a regular file\n");
        EXPECT_EQ(run.Out, "");
    }
    const TProgramRun run =
        RunProgram(RAVELIN_CLI, "validate '" + dir.File("ok.avi") + "' --plugin '" + fifo + "'", "timeout 20 ");
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err, "ravelin-cli: cannot load the validator plug-in " + fifo + "\n");
    EXPECT_EQ(Files(dir.Path()), (std::vector<std::string>{"fifo.avi", "ok.avi"}));
}
