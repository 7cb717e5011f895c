#include "repair/Repair.h"

#include "model/AVIReader.h"
#include "platform/AtomicFile.h"
#include "platform/FourCC.h"
#include "platform/LittleEndian.h"
#include "platform/SameFile.h"
#include "repair/Emit.h"
#include "repair/Locate.h"
#include "repair/Mends.h"
#include "repair/Recordings.h"
#include "repair/Reference.h"
#include "repair/Scan.h"
#include "repair/Write.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace repair;

namespace {
TRepairResult Fail(TRepairOutcome outcome, std::string message) {
    TRepairResult r;
    r.Outcome = outcome;
    r.Message = std::move(message);
    return r;
}

class TInputFile {
public:
    // Non-blocking, so that a FIFO is refused at once rather than waited on; cleared once it is a file.
    explicit TInputFile(const std::string& path) : FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~TInputFile() {
        if (FFd >= 0) ::close(FFd);
    }
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;
    [[nodiscard]] int Fd() const { return FFd; }

private:
    int FFd;
};

// A header list with a main header and a stream: what a reference stands in for.
bool HasHeader(const TPlan& plan) {
    return plan.HasHdrl && plan.AvihOffset >= 0 &&
           std::any_of(plan.Streams.begin(), plan.Streams.end(), [](const TStreamInfo& s) { return s.HasStrh; });
}

// Why a scanned input cannot be repaired, or null when it can.
const char* Unrepairable(const TPlan& plan) {
    if (!plan.HasHdrl || plan.AvihOffset < 0) return "it has no header list";
    if (!HasHeader(plan)) return "it has no stream";
    const auto& first = plan.Parts.front().Items;
    const bool firstMovi =
        std::any_of(first.begin(), first.end(), [](const TTopItem& i) { return i.Kind == TTopItem::TKind::Movi; });
    // Without a movi in the first RIFF there is no AVI to put the data of later parts in.
    if (!plan.HasMovi || !firstMovi || plan.Data.empty()) return "it has no data";
    return nullptr;
}

// One repair: the input read into a plan, the mends, the layout, and the writing of the output.
class TRepairRun {
public:
    TRepairRun(const std::string& input, const std::string& output, const TRepairOptions& options, int fd, int64_t size,
               TLocated located, std::shared_ptr<const TKnownBytes> known)
        : FInput(input), FOutput(output), FOptions(options),
          FSource(fd, size, std::move(located.View)), FControl{options.Stop, options.Progress},
          FFound(std::move(located.Changes)) {
        FSource.Know(std::move(known));
    }

    TRepairResult Run();
    // The input began as a RIFF AVI file but had no header list to read.
    [[nodiscard]] bool HeaderGone() const { return FHeaderGone; }
    // What the output written holds, known without reading it back; null when none was written.
    [[nodiscard]] std::shared_ptr<const TKnownBytes> Written() const { return FWritten; }

private:
    // Reads the input and works out the output; false when there is nothing to write, with the
    // result saying why.
    bool Prepare();
    // Writes the output; with ahead, the copy ahead runs while Prepare reads the input.
    void Write(bool ahead);
    // The copy can start before the scan where the output is a file of its own (not a device or a
    // pipe written in place) and the input at least begins as an AVI file.
    bool CanCopyAhead();

    // The recordings after the first that are not joined to it: a change line each, saying where
    // each goes.
    void TellOtherRecordings();
    // Each such recording repaired into its own file, as the options ask.
    void WriteOtherRecordings();

    const std::string& FInput;
    const std::string& FOutput;
    const TRepairOptions& FOptions;
    TSource FSource;
    TControl FControl;
    TPlan FPlan;
    std::vector<TOtherRecording> FOthers;
    std::optional<TOutput> FOut;
    TRepairResult FResult;
    std::vector<TRepairChange> FFound; // where the recording was found in the input
    bool FHeaderGone = false;
    std::shared_ptr<const TKnownBytes> FWritten;
};

bool TRepairRun::Prepare() {
    const char* why =
        ScanRecordings(FSource, FControl, FPlan, FOthers) ? Unrepairable(FPlan) : "it is no RIFF AVI file";
    if (why != nullptr) {
        FHeaderGone = FSource.Prefix().empty() && !FPlan.Parts.empty() && !HasHeader(FPlan);
        FResult = Fail(TRepairOutcome::CannotRepair, "cannot repair " + FInput + ": " + why);
        return false;
    }
    TellOtherRecordings();
    ApplyMends(FSource, FControl, FPlan);
    // A copy without a single data chunk would be no recording; better to write nothing.
    if (std::none_of(FPlan.Data.begin(), FPlan.Data.end(), [](const TDataChunk& d) { return d.Part >= 0; })) {
        FResult = Fail(TRepairOutcome::CannotRepair, "cannot repair " + FInput + ": it has no data that can be kept");
        return false;
    }
    FOut = LayOut(FSource, FPlan);
    ToFileOffsets(FSource, FOut->Pieces);
    std::vector<TRepairChange> planned = FPlan.Changes.InFileOrder();
    ToFileOffsets(FSource, planned);
    FResult.Changes = FFound;
    FResult.Changes.insert(FResult.Changes.end(), planned.begin(), planned.end());
    if (FResult.Changes.empty() && !FSource.IsWholeFile()) {
        // A whole recording inside a larger file: writing it on its own is what was asked.
        FResult.Changes.push_back({"RIFF", FSource.FileOffset(0), "a recording inside the file",
                                   std::to_string(FSource.Size()) + " bytes", "written on its own"});
    }
    FResult.Notes = FPlan.Notes;
    ToFileOffsets(FSource, FResult.Notes);
    for (const TDataChunk& d : FPlan.Data) FResult.GuessedKeyFrames += d.Part >= 0 && d.Guessed;
    FResult.OutputSize = FOut->Size();
    FResult.Outcome = FResult.Changes.empty() ? TRepairOutcome::NothingToRepair : TRepairOutcome::Repaired;
    return !FResult.Changes.empty() && !FOptions.DryRun;
}

void TRepairRun::TellOtherRecordings() {
    int number = 2;
    for (const TOtherRecording& r : FOthers) {
        const std::string what = r.Repairable ? "a further recording, its streams unlike the first's"
                                              : "a further recording, with no header list, stream or data";
        const std::string to = !r.Repairable    ? "dropped"
                               : FOptions.Split ? "written to " + NumberedOutput(FOutput, number++)
                                                : "left out";
        FPlan.Changes.Add({"RIFF", r.Start, what, "'AVI ', " + std::to_string(r.End - r.Start) + " bytes", to});
    }
}

// Each is scanned again from its start, mended and written as a recording of its own; its scan
// stops where the next recording begins.
void TRepairRun::WriteOtherRecordings() {
    if (!FOptions.Split || FOptions.DryRun) return;
    int number = 2;
    for (const TOtherRecording& r : FOthers) {
        if (!r.Repairable) continue;
        TPlan plan;
        ScanInput(FSource, FControl, plan, r.Start);
        ApplyMends(FSource, FControl, plan);
        TOutput out = LayOut(FSource, plan);
        ToFileOffsets(FSource, out.Pieces);
        const std::string name = NumberedOutput(FOutput, number++);
        WriteFileAtomically(
            name, [&](int fd) { WritePieces(FSource.Fd(), fd, out.Pieces, FControl, FSource.Size(), name, nullptr); },
            TReplaceExisting::Yes, TDurability::WhenReplacing);
    }
}

// A copy of a whole video can take the disk longer to flush than to write; the input is never
// touched, so only a file the copy replaces needs the flush before the rename.
void TRepairRun::Write(bool ahead) {
    struct ENothingToWrite {};
    try {
        WriteFileAtomically(
            FOutput,
            [&](int fd) {
                std::optional<TCopyAhead> copy;
                if (ahead) {
                    copy.emplace(FSource.Fd(), fd, FSource.Size(), FOptions.Stop);
                    if (!Prepare()) throw ENothingToWrite{};
                }
                WritePieces(FSource.Fd(), fd, FOut->Pieces, FControl, FSource.Size(), FOutput, copy ? &*copy : nullptr);
            },
            TReplaceExisting::Yes, TDurability::WhenReplacing);
        FWritten = std::make_shared<const TKnownBytes>(KnownBytesOf(*FOut));
    } catch (const ENothingToWrite&) {
    }
}

bool TRepairRun::CanCopyAhead() {
    uint8_t head[12];
    struct stat target {};
    return !FOptions.DryRun && FSource.IsWholeFile() && FSource.Read(0, head, sizeof head) &&
           GetU32LE(head) == FOURCC_RIFF && GetU32LE(head + 8) == FOURCC_AVI &&
           (::stat(FOutput.c_str(), &target) != 0 ? errno == ENOENT : S_ISREG(target.st_mode));
}

TRepairResult TRepairRun::Run() {
    if (CanCopyAhead()) {
        try {
            Write(true);
            if (FResult.Outcome == TRepairOutcome::Repaired) WriteOtherRecordings();
            return FResult;
        } catch (const EAtomicWrite&) {
            // No file could be made beside the target. Whether that matters depends on whether
            // there is anything to write: find out first, as below.
            if (FOut) throw;
        }
    }
    if (!Prepare()) return FResult;
    Write(false);
    WriteOtherRecordings();
    return FResult;
}
// A repair of input into output. known: what the input is known to hold without reading it;
// written, when given, gets what the output written holds.
TRepairResult Repair(const std::string& input, const std::string& output, const TRepairOptions& options, int fd,
                     int64_t size, std::shared_ptr<const TKnownBytes> known = nullptr,
                     std::shared_ptr<const TKnownBytes>* written = nullptr);

// What a repair of the copy would still change, or "Nothing to repair." when it has none. known:
// what the copy holds as the repair wrote it, or null.
TRepairResult RepairAgain(const std::string& copy, const TRepairOptions& options, bool dryRun,
                          std::shared_ptr<const TKnownBytes> known = nullptr) {
    TInputFile file(copy);
    struct stat st {};
    if (file.Fd() < 0 || ::fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode))
        return Fail(TRepairOutcome::InputError, "cannot read " + copy);
    TRepairOptions again;
    again.DryRun = dryRun;
    again.Stop = options.Stop;
    // Read from the copy as it is while its successor is written beside it and renamed over it.
    return Repair(copy, copy, again, file.Fd(), static_cast<int64_t>(st.st_size), std::move(known));
}

void SettlePasses(const std::string& output, const TRepairOptions& options, TRepairResult& result,
                  std::shared_ptr<const TKnownBytes> written);

// The copy is read back as a second repair and as the model would read it. Where a second repair
// still finds changes (a hostile file can need two passes to settle), it makes them, at most twice;
// whatever then remains, and every Error the model still raises on the copy, is told as a note
// rather than the repair claiming success silently.
void SettleCopy(const std::string& output, const TRepairOptions& options, TRepairResult& result,
                std::shared_ptr<const TKnownBytes> written) noexcept {
    try {
        SettlePasses(output, options, result, std::move(written));
    } catch (...) {
        // Stopped, or the copy could not be read or written again: it stays as the first pass wrote it.
    }
}

constexpr std::string_view CopyPrefix = "in the copy, ";

// Every Error the model raises on the copy, as notes.
std::vector<TRepairChange> ModelErrors(const std::string& output, const std::atomic<bool>* stop = nullptr) {
    std::vector<TRepairChange> notes;
    TAVIReader reader;
    reader.Stop = stop;
    int64_t told = 0;
    reader.ReportSink = [&](const TReport& r) {
        if (r.Type == REPORT_ERROR && told++ < TChanges::MaxPerKind)
            notes.push_back({r.ChunkId ? FourCCToStr(*r.ChunkId) : std::string("RIFF"), r.Offset.value_or(0),
                             "remains in the copy", std::to_string(r.Code) + " " + r.Text, "not mended"});
        return 0;
    };
    (void)reader.LoadFile(output);
    return notes;
}

// The model's load of the copy on a thread of its own, beside the second repair's look at the same
// copy; the copy stays as it is unless that look finds something to mend.
class TModelLoad {
public:
    explicit TModelLoad(const std::string& output) : FOutput(output) {
        try {
            FThread = std::thread([this] {
                try {
                    FNotes = ModelErrors(FOutput, &FCancel);
                    FDone = true;
                } catch (...) {
                }
            });
        } catch (const std::system_error&) {
        }
    }
    // A load no longer wanted is cut short.
    ~TModelLoad() {
        FCancel = true;
        Wait();
    }
    TModelLoad(const TModelLoad&) = delete;
    TModelLoad& operator=(const TModelLoad&) = delete;
    // The notes of the load, made here when the thread could not do it.
    std::vector<TRepairChange> Notes() {
        Wait();
        return FDone ? std::move(FNotes) : ModelErrors(FOutput);
    }

private:
    void Wait() {
        if (FThread.joinable()) FThread.join();
    }
    const std::string& FOutput;
    std::atomic<bool> FCancel{false};
    std::vector<TRepairChange> FNotes;
    bool FDone = false;
    std::thread FThread;
};

// What a pass over the copy left as it is (data a stream does not take, ...) is left in the copy too.
// The first pass may not have seen it: a record it could not read may read well once mended. A note
// the first pass already made, only at another offset, is not told twice.
void AddCopyNotes(const std::vector<TRepairChange>& notes, TRepairResult& result) {
    for (const TRepairChange& n : notes) {
        const auto same = [&n](const TRepairChange& c) {
            const std::string_view what = std::string_view(c.What).starts_with(CopyPrefix)
                                              ? std::string_view(c.What).substr(CopyPrefix.size())
                                              : std::string_view(c.What);
            return c.Chunk == n.Chunk && what == n.What && c.OldValue == n.OldValue && c.NewValue == n.NewValue;
        };
        if (std::none_of(result.Notes.begin(), result.Notes.end(), same))
            result.Notes.push_back(
                {n.Chunk, n.Offset, std::string(CopyPrefix) + n.What, n.OldValue, n.NewValue, n.Further});
    }
}

void SettlePasses(const std::string& output, const TRepairOptions& options, TRepairResult& result,
                  std::shared_ptr<const TKnownBytes> written) {
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return; // a device or a FIFO
    // The second repair reads what the first one made and the heads it copied from memory, the
    // rest from the copy; the model's load beside it reads all of the copy's structure from the
    // file. Once a pass has written the copy anew, everything comes from the file.
    if (st.st_size != result.OutputSize) written = nullptr;
    std::optional<TModelLoad> load(std::in_place, output);
    for (int pass = 0; pass < 3; ++pass) {
        const TRepairResult check = RepairAgain(output, options, true, pass == 0 ? written : nullptr);
        if (check.Outcome != TRepairOutcome::Repaired) {
            if (check.Outcome == TRepairOutcome::NothingToRepair) AddCopyNotes(check.Notes, result);
            break;
        }
        // The copy changes: what the model made of it before no longer counts.
        load.reset();
        const bool last = pass == 2;
        const TRepairResult done = last ? check : RepairAgain(output, options, false);
        if (done.Outcome != TRepairOutcome::Repaired) break;
        for (const TRepairChange& c : done.Changes) {
            const std::string what = last ? "remains in the copy" : "in the copy, mended again";
            if (c.Further > 0)
                result.Notes.push_back({c.Chunk, 0, what, c.What + ": " + std::to_string(c.Further) + " further", "-"});
            else
                result.Notes.push_back({c.Chunk, c.Offset, what, c.What + ": " + c.OldValue, c.NewValue});
        }
        AddCopyNotes(done.Notes, result);
        result.OutputSize = done.OutputSize;
        if (last) break;
    }
    const std::vector<TRepairChange> errors = load ? load->Notes() : ModelErrors(output);
    result.Notes.insert(result.Notes.end(), errors.begin(), errors.end());
}
} // namespace

std::string NumberedOutput(const std::string& output, int number) {
    const size_t slash = output.rfind('/');
    const size_t dot = output.rfind('.');
    const bool extension = dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    const size_t at = extension ? dot : output.size();
    return output.substr(0, at) + "-" + std::to_string(number) + output.substr(at);
}

namespace {
// Why a run of chunks without a header list cannot be repaired as it was asked.
std::string HeaderGoneMessage(const std::string& input, const TLocated& located, bool riff) {
    const std::string gone = std::string(riff ? "it has no header list" : "its header list is gone") +
                             " (its chunks begin at " + Hex(located.RunStart) + ")";
    if (!located.Refused.empty())
        return "cannot repair " + input + ": " + gone + ", and the reference does not fit: " + located.Refused;
    return "cannot repair " + input + ": " + gone +
           "; name a healthy recording of the same camera or writer with --reference GOOD.avi";
}

// The input's range and the reference, checked; on a failure the result to give.
std::optional<TRepairResult> CheckRequest(const std::string& input, const std::string& output,
                                          const TRepairOptions& options, int fd, int64_t size,
                                          std::shared_ptr<const TReferenceHeader>& reference) {
    const int64_t end = options.RangeEnd < 0 ? size : options.RangeEnd;
    if (options.RangeStart < 0 || options.RangeStart > size || end < options.RangeStart || end > size)
        return Fail(TRepairOutcome::InputError, "cannot read " + input + ": the range " +
                                                    std::to_string(options.RangeStart) + ":" + std::to_string(end) +
                                                    " is not inside its " + std::to_string(size) + " bytes");
    reference = options.ReferenceHeader;
    if (reference || options.Reference.empty()) return std::nullopt;
    if (SameFile(fd, options.Reference))
        return Fail(TRepairOutcome::InputError, "will not take the input as its own reference: " + options.Reference);
    if (SameFile(options.Reference, output))
        return Fail(TRepairOutcome::OutputError, "will not write the repaired copy over the reference: " + output);
    std::string why;
    reference = LoadReferenceHeader(options.Reference, why);
    if (!reference)
        return Fail(TRepairOutcome::InputError, "cannot use the reference " + options.Reference + ": " + why);
    return std::nullopt;
}

TRepairResult Repair(const std::string& input, const std::string& output, const TRepairOptions& options, int fd,
                     int64_t size, std::shared_ptr<const TKnownBytes> known,
                     std::shared_ptr<const TKnownBytes>* written) {
    std::shared_ptr<const TReferenceHeader> reference;
    if (auto failed = CheckRequest(input, output, options, fd, size, reference)) return *failed;
    const int64_t start = options.RangeStart, end = options.RangeEnd < 0 ? size : options.RangeEnd;
    const TControl control{options.Stop, options.Progress};
    TLocated located = Locate(fd, size, start, end, reference.get(), control, false);
    if (located.HeaderGone && (!reference || !located.Refused.empty()))
        return Fail(TRepairOutcome::CannotRepair, HeaderGoneMessage(input, located, false));
    TRepairRun run(input, output, options, fd, size, std::move(located), known);
    TRepairResult result = run.Run();
    if (written != nullptr) *written = run.Written();
    if (result.Outcome != TRepairOutcome::CannotRepair || !run.HeaderGone()) return result;
    // A RIFF head survived, its header list did not.
    located = Locate(fd, size, start, end, reference.get(), control, true);
    if (!located.HeaderGone) return result;
    if (!reference || !located.Refused.empty())
        return Fail(TRepairOutcome::CannotRepair, HeaderGoneMessage(input, located, true));
    TRepairRun again(input, output, options, fd, size, std::move(located), known);
    TRepairResult repaired = again.Run();
    if (written != nullptr) *written = again.Written();
    return repaired;
}
} // namespace

TRepairResult RepairFile(const std::string& input, const std::string& output, const TRepairOptions& options) noexcept {
    try {
        TInputFile file(input);
        struct stat in {};
        if (file.Fd() < 0 || ::fstat(file.Fd(), &in) != 0)
            return Fail(TRepairOutcome::InputError, "cannot read " + input + ": " + std::strerror(errno));
        if (S_ISDIR(in.st_mode)) return Fail(TRepairOutcome::InputError, "cannot read " + input + ": it is a folder");
        // The scan maps the input and the copy takes its size from it: only a regular file has both.
        if (!S_ISREG(in.st_mode))
            return Fail(TRepairOutcome::InputError, "cannot read " + input + ": it is not a regular file");
        ::fcntl(file.Fd(), F_SETFL, ::fcntl(file.Fd(), F_GETFL) & ~O_NONBLOCK);
        if (SameFile(file.Fd(), output))
            return Fail(TRepairOutcome::OutputError, "will not write the repaired copy over its input: " + output);
        std::shared_ptr<const TKnownBytes> written;
        TRepairResult result =
            Repair(input, output, options, file.Fd(), static_cast<int64_t>(in.st_size), nullptr, &written);
        if (result.Outcome == TRepairOutcome::Repaired && !options.DryRun)
            SettleCopy(output, options, result, std::move(written));
        return result;
    } catch (const EStopped&) {
        return Fail(TRepairOutcome::Stopped, "stopped");
    } catch (const EInputRead& e) {
        return Fail(TRepairOutcome::InputError, "cannot read " + input + ": " + e.what());
    } catch (const EAtomicWrite& e) {
        return Fail(TRepairOutcome::OutputError, e.what());
    } catch (const std::bad_alloc&) {
        return Fail(TRepairOutcome::InputError, "cannot repair " + input + ": out of memory");
    } catch (const std::exception& e) {
        return Fail(TRepairOutcome::OutputError, e.what());
    }
}
