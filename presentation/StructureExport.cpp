/*
 * Writes the chunk tree as text: a framed banner, the file name, its size in hex, then each
 * chunk's label indented by depth, with field and entry lines under chunks without sub-chunks.
 * TStructureExportWriter gathers output in a 64 KiB buffer, which goes to the fd when it fills and
 * at the final Flush; a failed write becomes EExportWrite with the errno text. WalkStructure
 * drives TStructureLines, whose Enter writes each chunk and checks the stop flag.
 * WriteExportAtomically runs a writer through WriteFileAtomically and puts the target's name on
 * write errors.
 */
#include "presentation/StructureExport.h"

#include "platform/AtomicFile.h"
#include "presentation/LineText.h"
#include "presentation/StructureWalk.h"
#include "presentation/TreeBuilder.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {
constexpr size_t WriteBufferSize = size_t{1} << 16;
// Two marks, 50 inner columns and two marks.
constexpr size_t FrameWidth = 54;
constexpr size_t FrameInner = 50;     // between the two marks
constexpr size_t FrameTextIndent = 8; // text starts in column 11
constexpr std::string_view IndentUnit = "      ";
// Every line ends in CR LF on any platform.
constexpr std::string_view LineEnd = "\r\n";

std::string ErrnoText(int error) { return std::strerror(error); }

std::string FrameTextLine(std::string_view text) {
    std::string s = "//";
    s.append(FrameTextIndent, ' ');
    // Pads the text to 42 columns, so the closing marks match the rule lines' width.
    linetext::AppendPadRight(s, text, FrameInner - FrameTextIndent);
    s.append("//");
    return s;
}
} // namespace

TStructureExportWriter::TStructureExportWriter(int fd) : FFd(fd), FBuffer(WriteBufferSize) {}

// FUsed is cleared before the throw, so a failed flush drops the buffered bytes.
void TStructureExportWriter::Flush() {
    const int error = WriteAll(FFd, std::string_view(FBuffer.data(), FUsed));
    FUsed = 0;
    if (error != 0) throw EExportWrite(ErrnoText(error));
}

// Flushes only when the buffer is full, so a full buffer waits for the next append or the final
// Flush.
void TStructureExportWriter::Append(const char* data, size_t size) {
    while (size > 0) {
        if (FUsed == FBuffer.size()) Flush();
        const size_t n = std::min(size, FBuffer.size() - FUsed);
        std::memcpy(FBuffer.data() + FUsed, data, n);
        FUsed += n;
        data += n;
        size -= n;
    }
}

void TStructureExportWriter::AppendBlanks(size_t count) {
    // Copied in runs rather than one indent unit at a time: most lines are indented.
    static constexpr char Blanks[] =
        "                                                                "
        "                                                                ";
    // For example, 180 blanks are one run of 128, then 52.
    constexpr size_t Run = sizeof Blanks - 1;
    for (; count > Run; count -= Run) Append(Blanks, Run);
    Append(Blanks, count);
}

void TStructureExportWriter::WriteLine(std::string_view text) {
    Append(text);
    Append(LineEnd);
}

void TStructureExportWriter::WriteStructureLine(std::string_view text, int depth) {
    // Six blanks per level.
    if (depth > 0) AppendBlanks(static_cast<size_t>(depth) * IndentUnit.size());
    WriteLine(text);
}

std::vector<std::string> ExportFrameLines() {
    const std::string rule(FrameWidth, '/');
    const std::string empty = "//" + std::string(FrameInner, ' ') + "//";
    return {rule,
            empty,
            FrameTextLine("Ravelin 2.0"),
            FrameTextLine(ExportCreditLine),
            FrameTextLine(ExportWebAddress),
            FrameTextLine("Quorvane Ltd."),
            empty,
            rule};
}

void TStructureExportWriter::WriteHeader(std::string_view fileName, int64_t fileSize) {
    for (const std::string& line : ExportFrameLines()) WriteLine(line);
    WriteLine("");
    Append("FileName: ");
    WriteLine(fileName);
    std::string size = "FileSize: 0x";
    // Always 16 hex digits.
    linetext::AppendHex(size, static_cast<uint64_t>(fileSize), 16);
    WriteLine(size);
    WriteLine("");
    WriteLine("AVI Chunk Structure");
    WriteLine("");
}

namespace {
// Every chunk's label at its depth, and under a chunk without sub-chunks its field and entry lines:
// the lines of the tree, nothing cut.
class TStructureLines final : public TStructureVisitor {
public:
    TStructureLines(TStructureExportWriter& writer, const std::atomic<bool>* stop)
        : FWriter(writer), FStop(stop),
          FLineProc([&writer](std::string_view text, int depth) { writer.WriteStructureLine(text, depth); }) {
        FLabel.reserve(64);
    }
    void Enter(const TAVICommonChunk& chunk, int depth) override {
        // Throwing leaves a partial export with no final flush.
        if (FStop != nullptr && FStop->load(std::memory_order_relaxed)) throw EExportStopped();
        FLabel.clear();
        AppendChunkLabel(FLabel, chunk);
        FWriter.WriteStructureLine(FLabel, depth);
        // An empty list also counts here as a chunk without sub-chunks and gets field lines.
        if (chunk.SubChunks.empty()) EmitChunkFields(FLineProc, depth + 1, chunk);
    }
    void Leave(const TAVICommonChunk&, int) override {}

private:
    TStructureExportWriter& FWriter;
    const std::atomic<bool>* FStop;
    const TStructureLineProc FLineProc;
    std::string FLabel; // scratch: a million chunks cost no million allocations
};
} // namespace

void WriteStructureExport(int fd, std::string_view fileName, const TAVIReader& reader, const std::atomic<bool>* stop) {
    if (!reader.Stream || !reader.RootChunk) throw EExportWrite("there is no file loaded");
    // The size of the file as it is now, not as it was when it was loaded.
    reader.Stream->RefreshSize();
    TStructureExportWriter writer(fd);
    writer.WriteHeader(fileName, reader.Stream->Size());
    TStructureLines lines(writer, stop);
    WalkStructure(*reader.RootChunk, lines);
    // Needed for the last, partly filled buffer.
    writer.Flush();
}

void WriteExportAtomically(const std::string& target, const std::function<void(int fd)>& write) {
    // Exceptions of other types, such as EExportStopped, are not caught here.
    try {
        WriteFileAtomically(target, [&](int fd) {
            try {
                write(fd);
            } catch (const EExportWrite& e) {
                throw EExportWrite("cannot write " + target + ": " + e.what());
            }
        });
    } catch (const EAtomicWrite& e) {
        throw EExportWrite(e.what());
    }
}

void ExportStructureToFile(const std::string& target, std::string_view fileName, const TAVIReader& reader,
                           const std::atomic<bool>* stop) {
    WriteExportAtomically(target, [&](int fd) { WriteStructureExport(fd, fileName, reader, stop); });
}
