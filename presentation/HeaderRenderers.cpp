#include "presentation/HeaderRenderers.h"

#include "platform/ExceptionGuard.h"
#include "presentation/LineText.h"

using namespace linetext;

std::string PadRight(std::string_view text, size_t width) {
    std::string s;
    AppendPadRight(s, text, width);
    return s;
}

std::string PadLeft(std::string_view text, size_t width) {
    std::string s;
    if (text.size() < width) s.assign(width - text.size(), ' ');
    s.append(text);
    return s;
}

std::string AVIFlagsToStr(uint32_t flags) {
    // Every name but the first carries its own bar: the pieces are joined as they stand.
    static constexpr struct {
        uint32_t Bit;
        std::string_view Name;
    } Names[] = {{0x00000010, "HASINDEX"},      {0x00000020, "| MUSTUSEINDEX"},   {0x00000100, "| ISINTERLEAVED"},
                 {0x00000800, "| TRUSTCKTYPE"}, {0x00010000, "| WASCAPTUREFILE"}, {0x00020000, "| COPYRIGHTED"}};
    std::string s;
    for (const auto& n : Names)
        if ((flags & n.Bit) != 0) s.append(n.Name);
    return s;
}

namespace {
// Builds field lines "<label padded to 20><separator><value>" in one reused string.
class TFieldLines {
public:
    explicit TFieldLines(const TLineTarget& target) : FTarget(target) {}

    // Starts a line: the padded label.
    std::string& Start(std::string_view label) {
        FLine.clear();
        AppendPadRight(FLine, label, FieldLabelWidth);
        return FLine;
    }
    void Dec(std::string_view label, uint64_t value) {
        AppendDec(Start(label).append(" = "), value);
        Emit();
    }
    void SDec(std::string_view label, int64_t value) {
        AppendSDec(Start(label).append(" = "), value);
        Emit();
    }
    void Hex(std::string_view label, uint64_t value, int digits) {
        AppendHex(Start(label).append(" = 0x"), value, digits);
        Emit();
    }
    void FourCC(std::string_view label, uint32_t value) {
        AppendQuotedFourCC(Start(label).append(" = "), value);
        Emit();
    }
    void Emit() { FTarget.Emit(FLine); }

private:
    const TLineTarget& FTarget;
    std::string FLine;
};
} // namespace

void UpdateTreeViewavih(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk) {
    const AVIMAINHEADER* h = chunk.Avih();
    if (h == nullptr) {
        GuardFailed("UpdateTreeViewavih");
        return;
    }
    const TLineTarget target{nodes, parent, depth, lineProc};
    TFieldLines f(target);
    f.Dec("MicroSecPerFrame", h->MicroSecPerFrame);
    f.Dec("MaxBytesPerSec", h->MaxBytesPerSec);
    f.Dec("PaddingGranularity", h->PaddingGranularity);
    std::string& flags = f.Start("Flags").append(" = 0x");
    AppendHex(flags, h->Flags, 8);
    flags.append(" ").append(AVIFlagsToStr(h->Flags));
    f.Emit();
    f.Dec("TotalFrames", h->TotalFrames);
    f.Dec("InitialFrames", h->InitialFrames);
    f.Dec("Streams", h->Streams);
    f.Dec("SuggestedBufferSize", h->SuggestedBufferSize);
    f.Dec("Width", h->Width);
    f.Dec("Height", h->Height);
    // Two blanks after the equals sign here, unlike the Reserved lines of the index headers.
    std::string& reserved = f.Start("Reserved").append(" =  0x");
    AppendHex(reserved, h->Reserved[0], 8);
    for (size_t i = 1; i < h->Reserved.size(); ++i) AppendHex(reserved.append(", 0x"), h->Reserved[i], 8);
    f.Emit();
}

void UpdateTreeViewstrh(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk) {
    const AVISTREAMHEADER* h = chunk.Strh();
    if (h == nullptr) {
        GuardFailed("UpdateTreeViewstrh");
        return;
    }
    const TLineTarget target{nodes, parent, depth, lineProc};
    TFieldLines f(target);
    f.FourCC("Type", h->Type);
    f.FourCC("Handler", h->Handler);
    f.Hex("Flags", h->Flags, 8);
    f.Dec("Priority", h->Priority);
    f.Hex("Language", h->Language, 4);
    f.Dec("InitialFrames", h->InitialFrames);
    f.Dec("Scale", h->Scale);
    f.Dec("Rate", h->Rate);
    f.Dec("Start", h->Start);
    f.Dec("Length", h->Length);
    f.Dec("SuggestedBufferSize", h->SuggestedBufferSize);
    f.Dec("Quality", h->Quality);
    f.Dec("SampleSize", h->SampleSize);
    std::string& frame = f.Start("Frame").append(" = (");
    AppendSDec(frame, h->Frame.left);
    AppendSDec(frame.append(", "), h->Frame.top);
    AppendSDec(frame.append(", "), h->Frame.right);
    AppendSDec(frame.append(", "), h->Frame.bottom);
    frame.push_back(')');
    f.Emit();
}

void UpdateTreeViewvid_strf(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                            const TAVICommonChunk& chunk) {
    const BITMAPINFOHEADER* h = chunk.VidStrf();
    if (h == nullptr) {
        GuardFailed("UpdateTreeViewvid_strf");
        return;
    }
    const TLineTarget target{nodes, parent, depth, lineProc};
    TFieldLines f(target);
    f.Dec("Size", h->Size);
    f.SDec("Width", h->Width);
    f.SDec("Height", h->Height);
    f.Dec("Planes", h->Planes);
    f.Dec("BitCount", h->BitCount);
    f.FourCC("Compression", h->Compression);
    f.Dec("SizeImage", h->SizeImage);
    f.SDec("XPelsPerMeter", h->XPelsPerMeter);
    f.SDec("YPelsPerMeter", h->YPelsPerMeter);
    f.Dec("ClrUsed", h->ClrUsed);
    f.Dec("ClrImportant", h->ClrImportant);
}

void UpdateTreeViewaud_strf(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                            const TAVICommonChunk& chunk) {
    const WAVEFORMATEX* h = chunk.AudStrf();
    if (h == nullptr) {
        GuardFailed("UpdateTreeViewaud_strf");
        return;
    }
    const TLineTarget target{nodes, parent, depth, lineProc};
    TFieldLines f(target);
    f.Dec("FormatTag", h->FormatTag);
    f.Dec("Channels", h->Channels);
    f.Dec("SamplesPerSec", h->SamplesPerSec);
    f.Dec("AvgBytesPerSec", h->AvgBytesPerSec);
    f.Dec("BlockAlign", h->BlockAlign);
    f.Dec("BitsPerSample", h->BitsPerSample);
    f.Dec("Size", h->Size);
}

void UpdateTreeViewiavs_strf(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                             const TAVICommonChunk& chunk) {
    const DVINFO* h = chunk.IavsStrf();
    if (h == nullptr) {
        GuardFailed("UpdateTreeViewiavs_strf");
        return;
    }
    const TLineTarget target{nodes, parent, depth, lineProc};
    TFieldLines f(target);
    f.Hex("DVAAuxSrc", h->DVAAuxSrc, 8);
    f.Hex("DVAAuxCtl", h->DVAAuxCtl, 8);
    f.Hex("DVAAuxSrc1", h->DVAAuxSrc1, 8);
    f.Hex("DVAAuxCtl1", h->DVAAuxCtl1, 8);
    f.Hex("DVVAuxSrc", h->DVVAuxSrc, 8);
    f.Hex("DVVAuxCtl", h->DVVAuxCtl, 8);
    std::string& reserved = f.Start("DVReserved").append(" = 0x");
    AppendHex(reserved, h->DVReserved[0], 8);
    AppendHex(reserved.append(", 0x"), h->DVReserved[1], 8);
    f.Emit();
}

void UpdateTreeViewdmlh(TTreeNodes* nodes, TTreeNode parent, int depth, const TStructureLineProc& lineProc,
                        const TAVICommonChunk& chunk) {
    const AVIEXTHEADER* h = chunk.Dmlh();
    if (h == nullptr) {
        GuardFailed("UpdateTreeViewdmlh");
        return;
    }
    const TLineTarget target{nodes, parent, depth, lineProc};
    TFieldLines f(target);
    f.Dec("GrandFrames", h->GrandFrames);
    // The reserved words are named but never listed.
    target.Emit("Future");
}
