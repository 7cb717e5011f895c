/*
 * Finds and decodes the version record that the build places in an ELF section of an executable.
 * TElfSections reads the ELF header, then walks the section header table one header at a time and
 * looks each name up in the section-name table until it reaches VersionSectionName. The
 * TVersionInfo constructor reads that section's bytes into FBuffer and checks the tag. It then
 * decodes the fixed info and the translation table from that buffer. Either ENoVersion or EVersion
 * is raised. GetQVFileVersion wraps all of this in a guard that turns any exception into false.
 */
#include "update/VersionInfo.h"

#include "platform/ExceptionGuard.h"
#include "platform/FileStream.h"
#include "platform/LittleEndian.h"

#include <cstring>

namespace {
const char* const NoVersionText = "No version information";

// Where the record lies in the file; Size 0 when the file has none.
struct TSectionPlace {
    int64_t Offset = 0;
    int64_t Size = 0;
};

// Records we write are far smaller; a bigger one is damage and is not loaded.
constexpr int64_t MaxRecordSize = 64 * 1024;
// More section headers than any linker writes; the table is read one header at a time.
constexpr uint64_t MaxSections = 1u << 20;

constexpr uint32_t SectionTypeNoBits = 8;  // SHT_NOBITS: occupies no bytes in the file
constexpr uint16_t ExtendedIndex = 0xFFFF; // SHN_XINDEX

// A negative offset fails before Seek, and a short read counts as a failure.
bool ReadAt(TFileStream& file, int64_t offset, void* buffer, int64_t count) {
    return offset >= 0 && file.Seek(offset) && file.Read(buffer, count) == count;
}

// True when [offset, offset + size) lies inside a file of fileSize bytes; never overflows.
bool InsideFile(uint64_t offset, uint64_t size, int64_t fileSize) {
    const auto total = static_cast<uint64_t>(fileSize);
    return offset <= total && size <= total - offset;
}

struct TSectionHeader {
    uint32_t Name = 0;
    uint32_t Type = 0;
    uint64_t Offset = 0;
    uint64_t Size = 0;
    uint32_t Link = 0;
};

class TElfSections {
public:
    explicit TElfSections(TFileStream& file) : FFile(file) {}

    // Reads the ELF header; false for anything that is not a little-endian ELF file with a
    // section header table inside the file.
    bool Open() {
        uint8_t ident[64] = {};
        // First only the 16 identification bytes are read, because byte 4 (the class: 1 for
        // 32-bit, 2 for 64-bit) decides whether the full header is 52 or 64 bytes.
        if (!ReadAt(FFile, 0, ident, 16)) return false;
        if (std::memcmp(ident,
                        "\x7F"
                        "ELF",
                        4) != 0 ||
            ident[5] != 1 /* ELFDATA2LSB */)
            return false;
        F64 = ident[4] == 2;
        if (!F64 && ident[4] != 1) return false;
        const int64_t headerSize = F64 ? 64 : 52;
        if (!ReadAt(FFile, 0, ident, headerSize)) return false;
        const uint8_t* p = ident;
        // These are the standard ELF header offsets of the section table offset, entry size, entry
        // count and name-table index for each class.
        FTableOffset = F64 ? GetU64LE(p + 40) : GetU32LE(p + 32);
        FEntrySize = GetU16LE(p + (F64 ? 58 : 46));
        FCount = GetU16LE(p + (F64 ? 60 : 48));
        FNamesIndex = GetU16LE(p + (F64 ? 62 : 50));
        // Header reads 40 or 64 bytes per entry, so a smaller entry size would make those reads
        // overlap the next entry.
        if (FTableOffset == 0 || FEntrySize < (F64 ? 64 : 40)) return false;
        if (!InsideFile(FTableOffset, FEntrySize, FFile.Size())) return false;
        // Counts that do not fit the header live in the first section header.
        if (FCount == 0 || FNamesIndex == ExtendedIndex) {
            TSectionHeader first;
            if (!Header(0, first, /*checkCount=*/false)) return false;
            if (FCount == 0) FCount = first.Size;
            if (FNamesIndex == ExtendedIndex) FNamesIndex = first.Link;
        }
        if (FCount == 0 || FCount > MaxSections) return false;
        // With FCount at most 2^20 and FEntrySize at most 65535, the product cannot overflow.
        return InsideFile(FTableOffset, FCount * FEntrySize, FFile.Size());
    }

    bool Header(uint64_t index, TSectionHeader& out, bool checkCount = true) {
        if (checkCount && index >= FCount) return false;
        // This bound keeps index * FEntrySize from overflowing even when checkCount is false.
        if (index > MaxSections) return false;
        const uint64_t at = FTableOffset + index * FEntrySize;
        uint8_t h[64];
        const int64_t size = F64 ? 64 : 40;
        if (!InsideFile(at, static_cast<uint64_t>(size), FFile.Size())) return false;
        if (!ReadAt(FFile, static_cast<int64_t>(at), h, size)) return false;
        out.Name = GetU32LE(h);
        out.Type = GetU32LE(h + 4);
        // For 32-bit files, sh_offset and sh_size are 4 bytes at 16 and 20; for 64-bit files they
        // are 8 bytes at 24 and 32.
        out.Offset = F64 ? GetU64LE(h + 24) : GetU32LE(h + 16);
        out.Size = F64 ? GetU64LE(h + 32) : GetU32LE(h + 20);
        out.Link = GetU32LE(h + (F64 ? 40 : 24));
        return true;
    }

    // The section called name, with its contents inside the file; Size 0 when there is none.
    TSectionPlace Find(const char* name) {
        TSectionHeader names;
        if (!Header(FNamesIndex, names) || names.Type == SectionTypeNoBits ||
            !InsideFile(names.Offset, names.Size, FFile.Size()))
            return {};
        const size_t wanted = std::strlen(name) + 1; // the terminating NUL must match too
        std::string candidate(wanted, '\0');
        for (uint64_t i = 0; i < FCount; ++i) {
            TSectionHeader section;
            // An unreadable header ends the search instead of skipping to the next one.
            if (!Header(i, section)) return {};
            // A name offset outside the name table, or a name that would run past its end, is
            // skipped. Example: with names.Size 100 and wanted 17, an offset of 90 is skipped
            // because 17 > 10.
            if (section.Name >= names.Size || wanted > names.Size - section.Name) continue;
            if (!ReadAt(FFile, static_cast<int64_t>(names.Offset + section.Name), candidate.data(),
                        static_cast<int64_t>(wanted)))
                return {};
            if (std::memcmp(candidate.data(), name, wanted) != 0) continue;
            // The first section with the name decides the result. If it has no bytes in the file,
            // or they lie outside it, no later section is tried.
            if (section.Type == SectionTypeNoBits || !InsideFile(section.Offset, section.Size, FFile.Size())) return {};
            return {static_cast<int64_t>(section.Offset), static_cast<int64_t>(section.Size)};
        }
        return {};
    }

private:
    TFileStream& FFile;
    bool F64 = false;
    uint64_t FTableOffset = 0;
    uint64_t FEntrySize = 0;
    uint64_t FCount = 0;
    uint64_t FNamesIndex = 0;
};

TSectionPlace FindVersionRecord(TFileStream& file) {
    TElfSections sections(file);
    if (!sections.Open()) return {};
    return sections.Find(VersionSectionName);
}
} // namespace

std::string VersionToStr(const TFileVersion& version) {
    return std::to_string(version.Major) + "." + std::to_string(version.Minor) + "." + std::to_string(version.Release) +
           "." + std::to_string(version.Build);
}

// ENoVersion covers a file that cannot be opened, has no such section, or whose section is empty,
// larger than MaxRecordSize, or unreadable. EVersion covers a section whose contents do not follow
// the layout.
TVersionInfo::TVersionInfo(const std::string& fileName) {
    TFileStream file;
    if (!file.Open(fileName, TFileMode::Read)) throw ENoVersion(NoVersionText);
    const TSectionPlace place = FindVersionRecord(file);
    if (place.Size <= 0) throw ENoVersion(NoVersionText);
    if (place.Size > MaxRecordSize) throw ENoVersion(NoVersionText);
    FBuffer.resize(static_cast<size_t>(place.Size));
    if (!ReadAt(file, place.Offset, FBuffer.data(), place.Size)) throw ENoVersion(NoVersionText);

    // The root block: tag, then the length of the fixed info and the info itself.
    const size_t tagSize = sizeof(VersionRecordTag) - 1;
    const size_t size = FBuffer.size();
    const uint8_t* data = FBuffer.data();
    // The record must hold at least the 8-byte tag and the 4-byte length that follows it.
    if (size < tagSize + 4 || std::memcmp(data, VersionRecordTag, tagSize) != 0)
        throw EVersion("Error geting fixed version info");
    const uint32_t fixedLength = GetU32LE(data + tagSize);
    size_t at = tagSize + 4;
    // The signature is checked before the size, so a short fixed info with a wrong signature
    // reports the first message. A length below 4 passes here and fails on the next line.
    if (fixedLength > size - at || (fixedLength >= 4 && GetU32LE(data + at) != VersionFixedInfoSignature))
        throw EVersion("Error geting fixed version info");
    if (fixedLength < VersionFixedInfoSize) throw EVersion("Bad fixed version info size");
    uint32_t* fields[] = {
        &FFixedFileInfo.dwSignature,     &FFixedFileInfo.dwStrucVersion,     &FFixedFileInfo.dwFileVersionMS,
        &FFixedFileInfo.dwFileVersionLS, &FFixedFileInfo.dwProductVersionMS, &FFixedFileInfo.dwProductVersionLS,
        &FFixedFileInfo.dwFileFlagsMask, &FFixedFileInfo.dwFileFlags,        &FFixedFileInfo.dwFileOS,
        &FFixedFileInfo.dwFileType,      &FFixedFileInfo.dwFileSubtype,      &FFixedFileInfo.dwFileDateMS,
        &FFixedFileInfo.dwFileDateLS,
    };
    // All 52 bytes read here lie inside the buffer, because fixedLength is at least 52 and at most
    // size - at.
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = GetU32LE(data + at + 4 * i);
    // Skipping by fixedLength rather than 52 ignores any extra fixed bytes. Example: with
    // fixedLength 52, at becomes 8 + 4 + 52 = 64.
    at += fixedLength;

    // at never exceeds size at this point, so the subtraction cannot wrap.
    if (size - at < 4) throw EVersion("Bad translation in version info");
    const uint32_t translationLength = GetU32LE(data + at);
    at += 4;
    if (translationLength == 0 || translationLength % 4 != 0 || translationLength > size - at)
        throw EVersion("Bad translation in version info");
    // The pointer refers into FBuffer, so it stays valid only as long as this object lives.
    FTranslation = data + at;
    FTranslationLength = translationLength;

    // Tested unmasked, in the order the names have always been listed.
    static const struct {
        uint32_t Bit;
        const char* Name;
    } flagNames[] = {{1, "DEBUG"}, {4, "PATCHED"}, {2, "PRERELEASE"}, {8, "PRIVATEBUILD"}, {32, "SPECIALBUILD"}};
    // dwFileFlagsMask is not applied. Example: dwFileFlags 6 gives "PATCHED" then "PRERELEASE".
    for (const auto& flag : flagNames)
        if (FFixedFileInfo.dwFileFlags & flag.Bit) FFileFlags.emplace_back(flag.Name);
}

TFileVersion TVersionInfo::FileVersion() const {
    // Each 32-bit half holds two 16-bit parts, high part first. Example: MS 0x00020000 and LS
    // 0x00010007 give 2, 0, 1, 7.
    return {static_cast<int32_t>(FFixedFileInfo.dwFileVersionMS >> 16),
            static_cast<int32_t>(FFixedFileInfo.dwFileVersionMS & 0xFFFF),
            static_cast<int32_t>(FFixedFileInfo.dwFileVersionLS >> 16),
            static_cast<int32_t>(FFixedFileInfo.dwFileVersionLS & 0xFFFF)};
}

bool GetQVFileVersion(const std::string& fileName, int32_t& major, int32_t& minor, int32_t& release,
                      int32_t& build) noexcept {
    return Guarded("GetQVFileVersion", false, [&] {
        // The constructor runs before any output is assigned, so a file without a usable record
        // leaves all four outputs untouched.
        const TVersionInfo info(fileName);
        const TFileVersion version = info.FileVersion();
        major = version.Major;
        minor = version.Minor;
        release = version.Release;
        build = version.Build;
        return true;
    });
}
