#pragma once
// Fixture bytes opened as the input of a repair, for tests of the repair's units: the scan, the
// mends, the layout of the output, each called on its own.

#include "repair/Emit.h"
#include "repair/Mends.h"
#include "repair/Scan.h"
#include "tests/AviBuilder.h"
#include "tests/TempFile.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

class TRepairInput {
public:
    explicit TRepairInput(const std::string& bytes)
        : Bytes(bytes), FFile(bytes), FFd(::open(FFile.Path().c_str(), O_RDONLY | O_CLOEXEC)),
          Source(FFd, static_cast<int64_t>(bytes.size())) {}
    ~TRepairInput() { ::close(FFd); }
    TRepairInput(const TRepairInput&) = delete;
    TRepairInput& operator=(const TRepairInput&) = delete;

    // The scan alone; false when the input is no RIFF AVI file.
    bool Scan() { return repair::ScanInput(Source, Control, Plan); }
    // The scan and every mend.
    bool Mend() {
        if (!Scan()) return false;
        repair::ApplyMends(Source, Control, Plan);
        return true;
    }
    // The output bytes the pieces stand for, made from the input's bytes held here.
    [[nodiscard]] std::string Assemble(const repair::TOutput& out) const {
        std::string bytes;
        for (const repair::TPiece& p : out.Pieces)
            bytes +=
                p.Source < 0 ? p.Bytes : Bytes.substr(static_cast<size_t>(p.Source), static_cast<size_t>(p.Length));
        return bytes;
    }
    // Every change line so far, in file order, one a line.
    [[nodiscard]] std::string Lines() const {
        std::string text;
        for (const TRepairChange& c : Plan.Changes.InFileOrder()) text += c.Line() + "\n";
        return text;
    }
    [[nodiscard]] int Fd() const { return FFd; }
    [[nodiscard]] const std::string& Path() const { return FFile.Path(); }

    const std::string Bytes;

private:
    TTempFile FFile;
    int FFd;

public:
    repair::TSource Source;
    repair::TControl Control;
    repair::TPlan Plan;
};

namespace repairfixture {
using namespace avi;

// A header list of a video stream (FMP4 unless told) and a 16-bit stereo PCM stream.
inline std::string Hdrl(const TMainHeader& main = {}, const TStreamHeader& video = {},
                        const std::string& videoFormat = StrfVideo()) {
    TStreamHeader audio;
    audio.Type = "auds";
    audio.Handler = std::string(4, '\0');
    audio.SampleSize = 4;
    audio.Rate = 44100;
    audio.Length = 2;
    audio.SuggestedBufferSize = 0;
    return List("hdrl",
                {Avih(main), List("strl", {Strh(video), videoFormat}), List("strl", {Strh(audio), StrfAudio()})});
}

// An idx1 over movi chunks (whole chunks, pad bytes included), offsets from the movi fourcc.
inline std::string Idx1For(const std::vector<std::string>& chunks, uint32_t keyFlags = 0x10) {
    std::string entries;
    uint32_t at = 4;
    for (const std::string& c : chunks) {
        entries += c.substr(0, 4) + U32(keyFlags) + U32(at) + c.substr(4, 4);
        at += static_cast<uint32_t>(c.size());
    }
    return Chunk("idx1", entries);
}
} // namespace repairfixture
