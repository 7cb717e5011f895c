// ravelin-cli carve: every AVI recording in a disk image or a card dump, each written to a file of
// its own, repaired, with its place in the image and what was mended.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/ProgressBar.h"
#include "cli/TerminalText.h"
#include "repair/Carve.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Filled in by the CLI11 options of RegisterCarve, then read by RunCarve once the line has been
// parsed.
struct TCarveArgs {
    std::string Image;
    std::string Folder;
    std::string Reference; // empty: runs without a header are not written
};

// Owns one read-only descriptor and closes it on destruction; copying is deleted so it is closed
// only once. Fd() is negative when the open failed, and RunCarve checks that before any read.
class TImageFile {
public:
    explicit TImageFile(const std::string& path) : FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TImageFile() {
        if (FFd >= 0) ::close(FFd);
    }
    TImageFile(const TImageFile&) = delete;
    TImageFile& operator=(const TImageFile&) = delete;
    [[nodiscard]] int Fd() const { return FFd; }

private:
    int FFd;
};

// Always 0x and 16 uppercase hex digits: 4096 becomes 0x0000000000001000. The 18 characters and
// the terminator fit in text.
std::string Hex(int64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(v));
    return text;
}

// number counts from 1. Folder "out" and number 3 give "out/carved-0003.avi"; with "out/" no
// second slash is added; an empty folder gives the bare name.
std::string OutputName(const std::string& folder, size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "carved-%04zu.avi", number);
    return (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name;
}

// The first line of a recording's block: its file, its bytes in the image and what it is.
std::string Heading(const repair::TFoundRecording& r, const std::string& name) {
    // Start 0x1000 and End 0x3000 give "… 0x…1000-0x…3000 (8192 bytes), ".
    std::string line =
        name + ": " + Hex(r.Start) + "-" + Hex(r.End) + " (" + std::to_string(r.End - r.Start) + " bytes), ";
    if (r.HasHeader) return line + "a recording with its header";
    line += std::to_string(r.Chunks) + " data chunks without a header (";
    for (size_t i = 0; i < r.Ids.size(); ++i) line += (i > 0 ? ", " : "") + r.Ids[i];
    return line + ")";
}

// Written files are AsTheyLay plus Repaired; every found recording adds to exactly one count
// unless an error ends the run first.
struct TTally {
    int AsTheyLay = 0, Repaired = 0, NotWritten = 0;
};

// One recording's block; false on an error that ends the run (the image unreadable, the folder not
// writable).
bool CarveOne(const TCarveArgs& args, int fd, const std::shared_ptr<const TReferenceHeader>& reference,
              const repair::TFoundRecording& r, const std::string& name, TTally& tally, std::FILE* out,
              std::FILE* err) {
    std::fprintf(out, "%s\n", Heading(r, name).c_str());
    // A run with no header can be rebuilt only from a reference; without one it is counted and
    // skipped, and the run goes on.
    if (!r.HasHeader && !reference) {
        ++tally.NotWritten;
        std::fputs(
            "    Not written: its header is gone; run with --reference GOOD.avi, a healthy recording of the "
            "same camera or writer, to rebuild it.\n",
            out);
        return true;
    }
    // A recording with its header is read through the open descriptor; one without is handed the
    // image path and the reference header to rebuild from.
    const TRepairResult result =
        r.HasHeader ? repair::CarveRecording(fd, r, name) : repair::CarveWithReference(args.Image, r, name, reference);
    switch (result.Outcome) {
    case TRepairOutcome::NothingToRepair:
        ++tally.AsTheyLay;
        std::fprintf(out, "    Nothing to repair; wrote %s (%lld bytes) as it lies.\n", name.c_str(),
                     static_cast<long long>(result.OutputSize));
        return true;
    case TRepairOutcome::Repaired: break;
    case TRepairOutcome::CannotRepair:
        ++tally.NotWritten;
        std::fprintf(out, "    Not written: %s.\n", result.Message.c_str());
        return true;
    case TRepairOutcome::InputError:
    case TRepairOutcome::OutputError:
    // Returning false makes RunCarve stop at once with ExitUsage, without the summary; files
    // written before stay in the folder.
    case TRepairOutcome::Stopped: std::fprintf(err, "ravelin-cli carve: %s\n", result.Message.c_str()); return false;
    }
    // Only Repaired reaches here, since every other case returns. Its changes are printed first,
    // then its notes, one indented line each.
    ++tally.Repaired;
    for (const TRepairChange& change : result.Changes) std::fprintf(out, "    %s\n", change.Line().c_str());
    for (const TRepairChange& note : result.Notes) std::fprintf(out, "    %s\n", note.Line().c_str());
    std::fprintf(out, "    Repaired: %zu change(s), %lld key frame(s) guessed; wrote %s (%lld bytes).\n",
                 result.Changes.size(), static_cast<long long>(result.GuessedKeyFrames), name.c_str(),
                 static_cast<long long>(result.OutputSize));
    return true;
}

// The image's size: a file's, or a block device's, which stat gives as 0.
int64_t ImageSize(int fd) {
    // Seeking to the end gives the size of a block device too; on failure the result is -1 and
    // errno is left for the caller's message.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

std::vector<repair::TFoundRecording> Find(int fd, int64_t size, std::FILE* err) {
    // The bar is drawn on err, so out carries only the recording blocks and the summary.
    TProgressBar bar(err);
    repair::TControl control;
    // The control counts a repair's reading pass as the first half of its whole: the search is all
    // of this bar.
    control.Progress = [&](int64_t done, int64_t total) {
        // The search ends at half of total, so the factor 200 makes it fill the bar: done 25 of
        // total 100 shows 50. A total of 0 shows 100.
        bar.Show(total > 0 ? 200.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0,
                 " finding recordings");
    };
    std::vector<repair::TFoundRecording> found = repair::FindRecordings(fd, size, control);
    bar.Hide();
    return found;
}
} // namespace

int RunCarve(const TCarveArgs& args, std::FILE* out, std::FILE* err) {
    // The order matters: the image is checked, the folder made and the image searched before the
    // reference is loaded, and only then is anything written.
    const TImageFile image(args.Image);
    struct stat st {};
    if (image.Fd() < 0 || ::fstat(image.Fd(), &st) != 0) {
        std::fprintf(err, "ravelin-cli carve: cannot read %s: %s\n", args.Image.c_str(), std::strerror(errno));
        return ExitUsage;
    }
    // Opening a folder read-only succeeds, so it is caught here; -1 sends it to the error below
    // with "it is a folder" in place of errno.
    const int64_t size = S_ISDIR(st.st_mode) ? -1 : ImageSize(image.Fd());
    if (size < 0) {
        std::fprintf(err, "ravelin-cli carve: cannot read %s: %s\n", args.Image.c_str(),
                     S_ISDIR(st.st_mode) ? "it is a folder" : std::strerror(errno));
        return ExitUsage;
    }
    std::error_code error;
    // The error_code form does not throw. An existing file of that name fails is_directory even
    // when no error is set.
    std::filesystem::create_directories(args.Folder, error);
    if (error || !std::filesystem::is_directory(args.Folder)) {
        std::fprintf(err, "ravelin-cli carve: cannot make the folder %s: %s\n", args.Folder.c_str(),
                     error ? error.message().c_str() : "a file of that name is in the way");
        return ExitUsage;
    }
    std::vector<repair::TFoundRecording> found;
    try {
        found = Find(image.Fd(), size, err);
    } catch (const repair::EInputRead& e) {
        std::fprintf(err, "ravelin-cli carve: cannot read %s: %s\n", args.Image.c_str(), e.what());
        return ExitUsage;
    }
    std::shared_ptr<const TReferenceHeader> reference;
    if (!args.Reference.empty()) {
        std::string why;
        reference = LoadReferenceHeader(args.Reference, why);
        if (!reference) {
            std::fprintf(err, "ravelin-cli carve: %s\n", why.c_str());
            return ExitUsage;
        }
    }
    TTally tally;
    // Output names follow the found order, from 1. The first error ends the run with ExitUsage,
    // before any later recording.
    for (size_t i = 0; i < found.size(); ++i)
        if (!CarveOne(args, image.Fd(), reference, found[i], OutputName(args.Folder, i + 1), tally, out, err))
            return ExitUsage;
    // Checked after the loop, which does nothing on an empty list.
    if (found.empty()) {
        std::fprintf(out, "No recording found in %s.\n", args.Image.c_str());
        return ExitFailed;
    }
    const int written = tally.AsTheyLay + tally.Repaired;
    std::fprintf(out, "Found %zu recording(s): wrote %d into %s (%d as they lay, %d repaired), %d not written.\n",
                 found.size(), written, args.Folder.c_str(), tally.AsTheyLay, tally.Repaired, tally.NotWritten);
    // One written file is enough for ExitOk, even when others were not written.
    return written > 0 ? ExitOk : ExitFailed;
}

TCommandLineEntry RegisterCarve(CLI::App& app) {
    // The lambda returned below holds this shared pointer, so the values CLI11 writes here outlive
    // this function.
    auto args = std::make_shared<TCarveArgs>();
    CLI::App* const command = app.add_subcommand(
        "carve",
        "find every AVI recording in the disk image or card dump IMAGE and write each,\nrepaired, into "
        "DIR as carved-0001.avi, carved-0002.avi, ... (IMAGE is only read)");
    // An empty type name shows no type placeholder after IMAGE in --help; NonEmpty refuses an
    // empty path when the line is parsed.
    command->add_option("IMAGE", args->Image, "the image to search")->required()->type_name("")->check(NonEmpty());
    command->add_option("-o", args->Folder, "the folder to write the recordings to (made if missing)")
        ->required()
        ->type_name("DIR")
        ->check(NonEmpty());
    command
        ->add_option("--reference", args->Reference,
                     "rebuild recordings whose header is gone behind the header list of GOOD.avi,\na healthy "
                     "recording of the same camera or writer, where their data proves it fits")
        ->type_name("GOOD.avi")
        ->check(NonEmpty());
    command->footer(
        "Exit status: 0 a recording was written, 1 none was found or none could be written, 2 IMAGE "
        "cannot\nbe read, DIR cannot be written, or a usage error.");
    // The entry's runner gets only out; error output goes to ErrorStream().
    return {command, [args](std::FILE* out) { return RunCarve(*args, out, ErrorStream()); }};
}
