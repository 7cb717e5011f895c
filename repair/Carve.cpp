#include "repair/Carve.h"

#include "model/ChunkKinds.h"
#include "platform/AtomicFile.h"
#include "platform/FourCC.h"
#include "platform/LittleEndian.h"
#include "platform/SameFile.h"
#include "repair/ImageSearch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace repair {

namespace {
// Runs of data chunks closer than this are one recording, broken by a damaged sector or two.
constexpr int64_t MergeGap = int64_t{256} << 10;

class TFinder {
public:
    TFinder(int fd, int64_t size, const TControl& control)
        : FFd(fd), FSize(size), FSource(fd, size), FControl(control) {}

    std::vector<TFoundRecording> Run();

private:
    // A chunk head at offset: id and size, and for RIFF and LIST its type; false past the image.
    bool Head(int64_t offset, uint32_t& id, uint32_t& size, uint32_t* type = nullptr);

    int64_t DeclaredEnd(int64_t start);
    int64_t WalkEnd(int64_t start, int64_t declaredEnd, bool& landed);
    int64_t HeadedEnd(int64_t start);

    bool MoviChunk(int64_t offset, int64_t limit, uint32_t& id, uint32_t& size);
    int64_t After(int64_t offset, uint32_t size, int64_t limit);
    int64_t RunAt(int64_t offset, int64_t limit, TFoundRecording& run);
    void AddRun(TFoundRecording run, size_t gap);

    int FFd;
    int64_t FSize;
    TSource FSource;
    const TControl& FControl;
    std::vector<TFoundRecording> FHeaded, FRuns;
    size_t FLastRunGap = SIZE_MAX; // the gap between recordings with a header the last run lies in
};

bool TFinder::Head(int64_t offset, uint32_t& id, uint32_t& size, uint32_t* type) {
    if (offset < 0 || offset > FSize - 8 || !FSource.Head(offset, id, size)) return false;
    if (type == nullptr || !IsListId(id)) return true;
    uint8_t b[4];
    if (offset > FSize - 12 || !FSource.Read(offset + 8, b, 4)) return false;
    *type = GetU32LE(b);
    return true;
}

// Where the RIFF at start ends by its declared size, and the AVIX parts that follow it by theirs.
int64_t TFinder::DeclaredEnd(int64_t start) {
    uint32_t id = 0, size = 0, type = 0;
    int64_t end = start;
    if (!Head(start, id, size)) return FSize;
    do {
        if (size > FSize - end - 8) return FSize;
        end += 8 + static_cast<int64_t>(size) + (size % 2);
    } while (Head(end, id, size, &type) && id == FOURCC_RIFF && type == FOURCC_AVIX && size >= 4);
    return end;
}

// Where the chunks from start on stop following one another, their lists entered, AVIX parts too.
// landed: the walk came to declaredEnd exactly and found nothing of the recording's there, which
// bears the declared sizes out.
int64_t TFinder::WalkEnd(int64_t start, int64_t declaredEnd, bool& landed) {
    int64_t pos = start + 12;
    uint32_t id = 0, size = 0, type = 0;
    for (int64_t steps = 0; Head(pos, id, size, &type) && IsPrintableId(id); ++steps) {
        // A recording's own chunks past its declared end (or a RIFF that declares nothing) show
        // sizes a writer never finished; anything else ends it there.
        const bool own = (id == FOURCC_LIST && (type == FOURCC_movi || type == FOURCC_rec)) || IsFrameOrSampleId(id) ||
                         IsStdIndexId(id) || id == FOURCC_idx1;
        if (pos == declaredEnd && pos > start + 12 && !own) break;
        if ((steps & 0xFFFF) == 0) FControl.Check(start, FSize);
        if (IsListId(id)) {
            if (size < 4 || (id == FOURCC_RIFF && type != FOURCC_AVIX)) break;
            pos += 12;
            continue;
        }
        if (size > FSize - pos - 8) break;
        pos += 8 + static_cast<int64_t>(size);
        uint32_t next = 0, ignored = 0;
        // The pad byte after an odd size, unless the next head stands right after the payload.
        if (size % 2 != 0 && !(Head(pos, next, ignored) && IsPrintableId(next))) ++pos;
    }
    landed = pos == declaredEnd;
    return std::min(pos, FSize);
}

int64_t TFinder::HeadedEnd(int64_t start) {
    const int64_t declared = DeclaredEnd(start);
    bool landed = false;
    const int64_t walked = WalkEnd(start, declared, landed);
    // A walk that stops short met damage the declared sizes go past; one that goes past them shows
    // sizes a writer never finished.
    return landed ? declared : std::max(declared, walked);
}

// A chunk a movi holds, whole before limit: frames and samples, standard indexes, JUNK, a rec list
// (its head), or the idx1 that follows a movi.
bool TFinder::MoviChunk(int64_t offset, int64_t limit, uint32_t& id, uint32_t& size) {
    uint32_t type = 0;
    if (offset > limit - 8 || !Head(offset, id, size, &type)) return false;
    if (id == FOURCC_LIST) return type == FOURCC_rec && size >= 4 && size - 4 <= limit - offset - 12;
    return (IsFrameOrSampleId(id) || IsStdIndexId(id) || id == FOURCC_JUNK || id == FOURCC_idx1) &&
           size <= limit - offset - 8;
}

// The head after the chunk at offset (after its pad byte, or without one) when it is one a movi
// holds, or the limit itself; -1 when neither.
int64_t TFinder::After(int64_t offset, uint32_t size, int64_t limit) {
    const int64_t end = offset + 8 + static_cast<int64_t>(size);
    uint32_t id = 0, next = 0;
    for (const int64_t at : {end + (size % 2), end})
        if (at == limit || MoviChunk(at, limit, id, next)) return at;
    return -1;
}

// The run of movi chunks from offset on, each head where the chunk before ends: its end, or -1 when
// the data chunk at offset does not pass that test with the one after it.
int64_t TFinder::RunAt(int64_t offset, int64_t limit, TFoundRecording& run) {
    uint32_t id = 0, size = 0;
    if (!MoviChunk(offset, limit, id, size) || !IsFrameOrSampleId(id) || After(offset, size, limit) < 0) return -1;
    int64_t pos = offset;
    std::set<uint32_t> ids;
    while (pos < limit && MoviChunk(pos, limit, id, size)) {
        if (id == FOURCC_LIST) {
            pos += 12;
            continue;
        }
        if (IsFrameOrSampleId(id)) {
            ++run.Chunks;
            ids.insert(id);
        }
        const int64_t next = After(pos, size, limit);
        if (id == FOURCC_idx1 || next < 0) {
            pos = std::min(limit, pos + 8 + static_cast<int64_t>(size) + (size % 2));
            break;
        }
        pos = next;
    }
    if (run.Chunks < 2) return -1;
    run.HasHeader = false;
    run.Start = offset;
    run.End = pos;
    // The movi list's head, where it survived, belongs to the run.
    uint32_t listId = 0, listSize = 0, type = 0;
    if (Head(offset - 12, listId, listSize, &type) && listId == FOURCC_LIST && type == FOURCC_movi)
        run.Start = offset - 12;
    for (const uint32_t i : ids) run.Ids.push_back(FourCCToStr(i));
    std::sort(run.Ids.begin(), run.Ids.end());
    return pos;
}

void TFinder::AddRun(TFoundRecording run, size_t gap) {
    if (!FRuns.empty() && gap == FLastRunGap && run.Start - FRuns.back().End <= MergeGap) {
        TFoundRecording& last = FRuns.back();
        last.End = run.End;
        last.Chunks += run.Chunks;
        std::set<std::string> ids(last.Ids.begin(), last.Ids.end());
        ids.insert(run.Ids.begin(), run.Ids.end());
        last.Ids.assign(ids.begin(), ids.end());
        return;
    }
    FLastRunGap = gap;
    FRuns.push_back(std::move(run));
}

std::vector<TFoundRecording> TFinder::Run() {
    // One pass over the image: the heads of recordings, and every place a data chunk may begin.
    std::vector<int64_t> heads, candidates;
    SearchImage(
        FFd, FSize, 0, FSize,
        [&](int64_t at) {
            uint32_t id = 0, size = 0, type = 0;
            if (!Head(at, id, size, &type)) return at + 1;
            if (id != FOURCC_RIFF)
                candidates.push_back(at);
            else if (type == FOURCC_AVI)
                heads.push_back(at);
            return at + 1;
        },
        FControl);
    for (size_t i = 0; i < heads.size(); ++i) {
        TFoundRecording r;
        r.Start = heads[i];
        // Up to the next recording's head at most: whatever its sizes say, that one begins there.
        r.End = std::min(HeadedEnd(heads[i]), i + 1 < heads.size() ? heads[i + 1] : FSize);
        FHeaded.push_back(r);
    }
    // Runs without a header only between the recordings found with theirs.
    size_t gap = 0;
    int64_t taken = 0; // up to where the image is a recording's
    for (const int64_t at : candidates) {
        while (gap < FHeaded.size() && at >= FHeaded[gap].Start) taken = std::max(taken, FHeaded[gap++].End);
        if (at < taken) continue;
        TFoundRecording run;
        const int64_t end = RunAt(at, gap < FHeaded.size() ? FHeaded[gap].Start : FSize, run);
        if (end < 0) continue;
        AddRun(std::move(run), gap);
        taken = end;
    }
    std::vector<TFoundRecording> all = std::move(FHeaded);
    all.insert(all.end(), FRuns.begin(), FRuns.end());
    std::sort(all.begin(), all.end(),
              [](const TFoundRecording& a, const TFoundRecording& b) { return a.Start < b.Start; });
    return all;
}

TRepairResult Failed(TRepairOutcome outcome, std::string message) {
    TRepairResult r;
    r.Outcome = outcome;
    r.Message = std::move(message);
    return r;
}

// The folder a file name lies in.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void Replace(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// A recording's bytes in a file of their own beside the output, removed unless moved into place.
class TScratch {
public:
    explicit TScratch(const std::string& folder) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
            FPath = folder + "/.carve-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
            // 0666 lets the umask decide, as for any new file: it may become the output as it is.
            FFd = ::open(FPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (FFd < 0 && errno != EEXIST) break;
        }
        if (FFd < 0) FPath.clear();
    }
    ~TScratch() {
        if (FFd >= 0) ::close(FFd);
        if (!FPath.empty()) ::unlink(FPath.c_str());
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    [[nodiscard]] int Fd() const { return FFd; }
    [[nodiscard]] const std::string& Path() const { return FPath; }
    // Gives it the output's name; 0 or the errno of the failure.
    int MoveTo(const std::string& output, bool flush) {
        if ((flush && ::fsync(FFd) != 0) || ::rename(FPath.c_str(), output.c_str()) != 0) return errno;
        FPath.clear();
        return 0;
    }

private:
    int FFd = -1;
    std::string FPath;
};

// A recording that needs nothing becomes the output as it lies: its copy moved into place where
// the output is a plain file or nothing yet, else written there the way every output is.
TRepairResult KeepAsItLies(int fd, const TFoundRecording& recording, TScratch& scratch, const std::string& output,
                           TRepairResult result) {
    result.OutputSize = recording.End - recording.Start;
    struct stat st {};
    const bool none = ::lstat(output.c_str(), &st) != 0;
    if (none || S_ISREG(st.st_mode)) {
        if (const int error = scratch.MoveTo(output, !none); error != 0)
            return Failed(TRepairOutcome::OutputError, "cannot write " + output + ": " + std::strerror(error));
        return result;
    }
    try {
        WriteFileAtomically(
            output,
            [&](int out) {
                const TCopyResult copy = CopyRange(fd, recording.Start, out, result.OutputSize);
                if (copy.Error != 0) throw EAtomicWrite("write", output, copy.Error);
            },
            TReplaceExisting::Yes, TDurability::WhenReplacing);
    } catch (const EAtomicWrite& e) {
        return Failed(TRepairOutcome::OutputError, e.what());
    }
    return result;
}
} // namespace

std::vector<TFoundRecording> FindRecordings(int fd, int64_t size, const TControl& control) {
    TFinder finder(fd, size, control);
    return finder.Run();
}

// The recording's bytes go to a file of their own beside the output first: the repair reads them
// there, and a recording that needs nothing becomes the output as it lies.
TRepairResult CarveRecording(int fd, const TFoundRecording& recording, const std::string& output,
                             const std::atomic<bool>* stop) {
    if (!recording.HasHeader) return Failed(TRepairOutcome::CannotRepair, "its header is gone");
    if (SameFile(fd, output)) return Failed(TRepairOutcome::OutputError, "will not write over the image: " + output);
    TScratch scratch(FolderOf(output));
    if (scratch.Fd() < 0)
        return Failed(TRepairOutcome::OutputError, "cannot write " + output + ": " + std::strerror(errno));
    const TCopyResult copy = CopyRange(fd, recording.Start, scratch.Fd(), recording.End - recording.Start);
    if (copy.Error != 0)
        return Failed(copy.Reading ? TRepairOutcome::InputError : TRepairOutcome::OutputError,
                      (copy.Reading ? std::string("cannot read the image: ") : "cannot write " + output + ": ") +
                          std::strerror(copy.Error));
    TRepairOptions options;
    options.Stop = stop;
    TRepairResult result = RepairFile(scratch.Path(), output, options);
    if (result.Outcome == TRepairOutcome::NothingToRepair)
        return KeepAsItLies(fd, recording, scratch, output, std::move(result));
    Replace(result.Message, "cannot repair " + scratch.Path() + ": ", "");
    Replace(result.Message, scratch.Path(), "the recording");
    return result;
}

TRepairResult CarveWithReference(const std::string& image, const TFoundRecording& recording, const std::string& output,
                                 const std::shared_ptr<const TReferenceHeader>& reference) {
    TRepairOptions options;
    options.RangeStart = recording.Start;
    options.RangeEnd = recording.End;
    options.ReferenceHeader = reference;
    return RepairFile(image, output, options);
}

} // namespace repair
