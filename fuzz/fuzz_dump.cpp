// libFuzzer target: the dump lines and the tree's labels, with offsets, sizes and counts taken from
// the input. The first 40 bytes are the numbers (a dump offset and line count, a chunk's id, list
// type, size and offset, a number of flags and an index type); the rest is the file's bytes, read as
// a dump page, formatted as dump lines, parsed as a typed number and loaded into the window's tree
// (long lists cut short, offsets looked up in it).

#include "fuzz/FuzzSupport.h"
#include "hex/HexViewUtils.h"
#include "model/AVIReader.h"
#include "platform/DebugOutput.h"
#include "platform/FileStream.h"
#include "presentation/HeaderRenderers.h"
#include "presentation/IndexRenderers.h"
#include "presentation/TreeBuilder.h"
#include "tests/RecordingTreeNodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {
std::unique_ptr<TMemoryFile> Input;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "0x", 16 upper-case hex digits of offset, three blanks, then the formatted line.
void CheckDumpLine(const std::string& line, int64_t offset) {
    FUZZ_CHECK(line.size() >= 21 && line.compare(0, 2, "0x") == 0 && line.compare(18, 3, "   ") == 0);
    uint64_t value = 0;
    for (size_t i = 2; i < 18; ++i) {
        FUZZ_CHECK(IsHexDigit(line[i]));
        value = value * 16 + static_cast<uint64_t>(line[i] <= '9' ? line[i] - '0' : line[i] - 'A' + 10);
    }
    FUZZ_CHECK(value == static_cast<uint64_t>(offset));
}

// Each formatted line: three characters a byte, blanks up to the text field, one character a byte.
void CheckFormatted(const std::vector<std::string>& lines, std::string_view bytes) {
    FUZZ_CHECK(lines.size() == (bytes.size() + DumpBytesPerLine - 1) / DumpBytesPerLine);
    for (size_t l = 0; l < lines.size(); ++l) {
        const std::string_view chunk = bytes.substr(l * DumpBytesPerLine, DumpBytesPerLine);
        const std::string& line = lines[l];
        FUZZ_CHECK(line.size() == DumpHexFieldWidth + chunk.size());
        for (size_t i = 0; i < chunk.size(); ++i) {
            const auto b = static_cast<uint8_t>(chunk[i]);
            FUZZ_CHECK(line[3 * i] == "0123456789ABCDEF"[b >> 4] && line[3 * i + 1] == "0123456789ABCDEF"[b & 0xF]);
            FUZZ_CHECK(line[3 * i + 2] == ' ');
            FUZZ_CHECK(line[DumpHexFieldWidth + i] == ByteDisplayChars[b]);
        }
        for (size_t i = 3 * chunk.size(); i < DumpHexFieldWidth; ++i) FUZZ_CHECK(line[i] == ' ');
    }
}

void CheckNumber(std::string_view text) {
    int64_t value = -1;
    if (!ParseDumpNumber(text, value)) return;
    FUZZ_CHECK(value >= 0);
    // Written out again in decimal it must read as the same number.
    int64_t again = -1;
    FUZZ_CHECK(ParseDumpNumber(std::to_string(value), again) && again == value);
}

void CheckTree(int64_t lookup) {
    TAVIReader reader;
    if (reader.LoadFile(Input->Path()) != S_OK) return;
    TRecordingTreeNodes nodes;
    const TTreeNode top = nodes.Top();
    auto* rootData = new TChunkNodeData{reader.RootChunk->ListType, reader.RootChunk->ChunkSize, 0};
    const TTreeNode root = nodes.AddChild(top, "root", rootData);
    UpdateTreeView(&nodes, root, 1, nullptr, *reader.RootChunk);
    const TTreeNode found = FindChunkNode(nodes, root, lookup);
    if (found != nullptr) {
        const TChunkNodeData* data = nodes.Data(found);
        FUZZ_CHECK(data != nullptr);
        FuzzSink(TRecordingTreeNodes::Node(found).Text.size());
    }
    FreeChunkNodeData(&nodes, root);
    FUZZ_CHECK(TRecordingTreeNodes::RecordCount(root) == 0);
    delete nodes.Data(root);
    nodes.SetData(root, nullptr);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Input = std::make_unique<TMemoryFile>("ravelin-fuzz-dump");
    SetDebugSink([](const std::string& line) { FuzzSink(line.size()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzBytes numbers(data, size);
    const auto offset = numbers.Take<int64_t>();
    const auto lineCount = numbers.Take<int32_t>();
    TAVICommonChunk chunk(nullptr);
    chunk.ChunkId = numbers.Take<uint32_t>();
    chunk.ListType = numbers.Take<uint32_t>();
    chunk.ChunkSize = numbers.Take<int64_t>();
    chunk.ChunkOffset = numbers.Take<int64_t>();
    const auto flags = numbers.Take<uint32_t>();
    const auto indexType = numbers.Take<uint8_t>();
    const std::string_view bytes = numbers.Rest();

    std::vector<std::string> formatted;
    const bool made =
        MemToStrLines2(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()), &formatted);
    FUZZ_CHECK(made == !bytes.empty());
    if (made) CheckFormatted(formatted, bytes);
    CheckDumpLine(DumpLine(offset, "x"), offset);

    Input->Assign(bytes);
    TFileStream stream;
    FUZZ_CHECK(stream.Open(Input->Path(), TFileMode::Read));
    std::vector<std::string> page;
    if (ReadDumpPage(stream, offset, lineCount, page)) {
        FUZZ_CHECK(offset >= 0 && offset < static_cast<int64_t>(bytes.size()));
        FUZZ_CHECK(page.size() <= static_cast<size_t>(std::max(0, std::min(lineCount, DumpMaxPageLines))));
        const int64_t pageStart = offset - offset % DumpBytesPerLine;
        for (size_t i = 0; i < page.size(); ++i) CheckDumpLine(page[i], pageStart + DumpBytesPerLine * int64_t(i));
    } else {
        FUZZ_CHECK(offset < 0 || offset >= static_cast<int64_t>(bytes.size()));
    }
    stream.Close();

    CheckNumber(bytes.substr(0, 24));

    const std::string label = ChunkLabel(chunk);
    FUZZ_CHECK(label.compare(0, 2, "0x") == 0);
    FuzzSink(label.size() + AVIFlagsToStr(flags).size() + IndexTypeToStr(indexType).size());
    const std::string_view text = bytes.substr(0, 64);
    const size_t width = indexType;
    FUZZ_CHECK(PadRight(text, width).size() == std::max(text.size(), width));
    FUZZ_CHECK(PadLeft(text, width).size() == std::max(text.size(), width));

    CheckTree(offset);
    return 0;
}
