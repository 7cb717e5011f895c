#pragma once
// The version record that the build embeds in our executables, read back from a named file.
//
// Where a Windows executable carries a version resource, ours carry an ELF section
// ".ravelin_version" (see ravelin_embed_version in app/update.cmake) that holds:
//   "RVLNVER1"                 8 bytes, the tag of this layout
//   fixed info length          LE u32 (52 today)
//   fixed file info            VS_FIXEDFILEINFO layout: 13 LE u32, signature 0xFEEF04BD first
//   translation length         LE u32, bytes, a multiple of 4
//   translation table          pairs of LE u16: language id, code page

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The file carries no version record at all.
class ENoVersion : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file carries a version record that cannot be used.
class EVersion : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr uint32_t VersionFixedInfoSignature = 0xFEEF04BD;
inline constexpr uint32_t VersionFixedInfoSize = 52;
inline constexpr char VersionSectionName[] = ".ravelin_version";
inline constexpr char VersionRecordTag[] = "RVLNVER1"; // 8 bytes without its NUL

// The fixed file information, decoded field by field from the record.
struct TFixedFileInfo {
    uint32_t dwSignature = 0;
    uint32_t dwStrucVersion = 0;
    uint32_t dwFileVersionMS = 0;
    uint32_t dwFileVersionLS = 0;
    uint32_t dwProductVersionMS = 0;
    uint32_t dwProductVersionLS = 0;
    uint32_t dwFileFlagsMask = 0;
    uint32_t dwFileFlags = 0;
    uint32_t dwFileOS = 0;
    uint32_t dwFileType = 0;
    uint32_t dwFileSubtype = 0;
    uint32_t dwFileDateMS = 0;
    uint32_t dwFileDateLS = 0;
};

// Four parts in order of significance.
struct TFileVersion {
    int32_t Major = 0;
    int32_t Minor = 0;
    int32_t Release = 0;
    int32_t Build = 0;
    friend bool operator==(const TFileVersion&, const TFileVersion&) = default;
};

// "2.0.1.7"
[[nodiscard]] std::string VersionToStr(const TFileVersion& version);

// Reads the version record of an executable file; raises ENoVersion or EVersion when it has no
// usable one.
class TVersionInfo {
public: // life cycle
    explicit TVersionInfo(const std::string& fileName);
    TVersionInfo(const TVersionInfo&) = delete;
    TVersionInfo& operator=(const TVersionInfo&) = delete;

public: // data access
    [[nodiscard]] const TFixedFileInfo& FixedFileInfo() const { return FFixedFileInfo; }
    // The file version from dwFileVersionMS and dwFileVersionLS.
    [[nodiscard]] TFileVersion FileVersion() const;
    // Names of the flags set in dwFileFlags: "DEBUG", "PATCHED", "PRERELEASE", "PRIVATEBUILD",
    // "SPECIALBUILD", in that order.
    [[nodiscard]] const std::vector<std::string>& FileFlags() const { return FFileFlags; }
    // The translation table inside the record, and its length in bytes.
    [[nodiscard]] const uint8_t* Translation() const { return FTranslation; }
    [[nodiscard]] uint32_t TranslationLength() const { return FTranslationLength; }
    [[nodiscard]] uint32_t VersionInfoSize() const { return static_cast<uint32_t>(FBuffer.size()); }

private:
    std::vector<uint8_t> FBuffer; // the whole record
    TFixedFileInfo FFixedFileInfo;
    const uint8_t* FTranslation = nullptr;
    uint32_t FTranslationLength = 0;
    std::vector<std::string> FFileFlags;
};

// Fills the four parts from the file's version record; false (and a guard line) when it has none.
[[nodiscard]] bool GetQVFileVersion(const std::string& fileName, int32_t& major, int32_t& minor, int32_t& release,
                                    int32_t& build) noexcept;
