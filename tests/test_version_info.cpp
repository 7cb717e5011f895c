// TVersionInfo: the version record read back from ELF files, built ones and hostile ones.

#include "platform/DebugOutput.h"
#include "tests/TempFile.h"
#include "update/VersionInfo.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Writes v little-endian into bytes already present in s, low byte first, so 0x1234 puts 0x34 at
// `at` and 0x12 at at + 1; it never grows the string.
void PutU16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
// Same byte order over four bytes: shift i picks byte i, so 0xFEEF04BD is stored as BD 04 EF FE.
void PutU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Splits v into two 32-bit halves and stores the low half first, which keeps the whole 64-bit
// value little-endian.
void PutU64(std::string& s, size_t at, uint64_t v) {
    PutU32(s, at, static_cast<uint32_t>(v));
    PutU32(s, at + 4, static_cast<uint32_t>(v >> 32));
}
std::string U32(uint32_t v) {
    std::string s(4, '\0');
    PutU32(s, 0, v);
    return s;
}

// The defaults give a record that reads without error; each failure case changes just one field of
// it.
struct TRecord {
    std::string Tag = "RVLNVER1";
    uint32_t FixedLength = 52;
    uint32_t Signature = 0xFEEF04BD;
    uint32_t VersionMS = 0x00020001;
    uint32_t VersionLS = 0x0003010C; // 2.1.3.268
    uint32_t FlagsMask = 0x3F;
    uint32_t Flags = 0;
    std::string Translation = std::string("\x09\x04\xE9\xFD", 4);
    uint32_t TranslationLength = 4;

    // Lays out tag, fixed-info length, fixed info, translation length, translation. The 13 words
    // fill 52 bytes, and the file and product versions repeat the same pair. resize then cuts or
    // pads to FixedLength, so 48 drops the last word and 56 adds four zero bytes, while the length
    // field still states FixedLength. Default size is 8 + 4 + 52 + 4 + 4 = 72 bytes.
    [[nodiscard]] std::string Bytes() const {
        std::string fixed;
        const uint32_t words[13] = {Signature, 0x00010000, VersionMS, VersionLS, VersionMS, VersionLS, FlagsMask,
                                    Flags,     0,          1,         0,         0,         0};
        for (uint32_t w : words) fixed += U32(w);
        fixed.resize(FixedLength, '\0');
        return Tag + U32(FixedLength) + fixed + U32(TranslationLength) + Translation;
    }
};

// A Type other than 1, such as 8 in the failure cases, yields a section header whose bytes the
// reader is expected to refuse.
struct TSection {
    std::string Name;
    std::string Data;
    uint32_t Type = 1; // SHT_PROGBITS
};

// A little-endian ELF file: header, section names, the sections' bytes, then the section header
// table; section 0 is the null section and section 1 the names.
struct TElfLayout {
    std::string Bytes;
    // Where the section header table starts, so tests can find and change entry n at TableOffset +
    // n * EntrySize.
    size_t TableOffset = 0;
    size_t EntrySize = 0;
};

// Sections are numbered 0 (all-zero null entry), 1 (.shstrtab), then the given sections from 2 in
// order. Offsets and sizes are recorded while appending, then written into the table at the end.
TElfLayout MakeElf(bool is64, const std::vector<TSection>& sections) {
    const size_t headerSize = is64 ? 64 : 52;
    const size_t entrySize = is64 ? 64 : 40;
    // The leading zero byte makes name offset 0 the empty name used by the null section.
    std::string names(1, '\0');
    std::vector<uint32_t> nameAt;
    // nameAt[k] is the name offset for table entry k + 1, so .shstrtab gets offset 1.
    nameAt.push_back(static_cast<uint32_t>(names.size()));
    names += std::string(".shstrtab") + '\0';
    for (const auto& s : sections) {
        nameAt.push_back(static_cast<uint32_t>(names.size()));
        names += s.Name + '\0';
    }
    std::string file(headerSize, '\0');
    std::vector<std::pair<size_t, size_t>> places; // offset, size of .shstrtab and each section
    places.emplace_back(file.size(), names.size());
    file += names;
    for (const auto& s : sections) {
        places.emplace_back(file.size(), s.Data.size());
        file += s.Data;
    }
    // Rounds the table start up to a multiple of 8, so a 73-byte file gets its table at 80.
    file.resize((file.size() + 7) / 8 * 8, '\0');
    const size_t table = file.size();
    // Two more than the given sections, counting the null entry and the names.
    const size_t count = sections.size() + 2;
    file.resize(table + count * entrySize, '\0');
    // Starts at 1 so entry 0 keeps the zeros of the null section.
    for (size_t i = 1; i < count; ++i) {
        const size_t at = table + i * entrySize;
        const uint32_t type = i == 1 ? 3 /* SHT_STRTAB */ : sections[i - 2].Type;
        PutU32(file, at, nameAt[i - 1]);
        PutU32(file, at + 4, type);
        if (is64) {
            // sh_offset and sh_size sit at 24 and 32 in a 64-bit entry and at 16 and 20 in a
            // 32-bit one.
            PutU64(file, at + 24, places[i - 1].first);
            PutU64(file, at + 32, places[i - 1].second);
        } else {
            PutU32(file, at + 16, static_cast<uint32_t>(places[i - 1].first));
            PutU32(file, at + 20, static_cast<uint32_t>(places[i - 1].second));
        }
    }
    std::memcpy(file.data(),
                "\x7F"
                "ELF",
                4);
    // Class byte: 1 for 32-bit, 2 for 64-bit; byte 6 is the ELF identification version.
    file[4] = is64 ? 2 : 1;
    file[5] = 1; // little-endian
    file[6] = 1;
    PutU16(file, 16, 2); // ET_EXEC
    if (is64) {
        // e_shoff, e_ehsize, e_shentsize, e_shnum and e_shstrndx. No program headers are written,
        // and the names' index is 1.
        PutU64(file, 40, table);
        PutU16(file, 52, 64);
        PutU16(file, 58, 64);
        PutU16(file, 60, static_cast<uint16_t>(count));
        PutU16(file, 62, 1);
    } else {
        PutU32(file, 32, static_cast<uint32_t>(table));
        PutU16(file, 40, 52);
        PutU16(file, 46, 40);
        PutU16(file, 48, static_cast<uint16_t>(count));
        PutU16(file, 50, 1);
    }
    return {file, table, entrySize};
}

std::string ElfWithRecord(bool is64, const std::string& record) {
    // The record ends up as section 3, after the null entry, the names and .text.
    return MakeElf(is64, {{".text", std::string(16, '\x90')}, {".ravelin_version", record}}).Bytes;
}

// "ok", or the exception's class and message.
std::string Outcome(const std::string& fileBytes) {
    // Made once and rewritten on every call. Exceptions other than ENoVersion and EVersion are not
    // caught and fail the test.
    static const TTempFile file("", "");
    WriteWholeFile(file.Path(), fileBytes);
    try {
        const TVersionInfo info(file.Path());
        return "ok";
    } catch (const ENoVersion& e) {
        return std::string("ENoVersion: ") + e.what();
    } catch (const EVersion& e) {
        return std::string("EVersion: ") + e.what();
    }
}
} // namespace

TEST(VersionInfo, ReadsTheRecordFrom32And64BitFiles) {
    TRecord record;
    // Two four-byte translation entries, to check that the whole length is returned, not just the
    // first entry.
    record.Translation = std::string("\x09\x04\xE9\xFD\x07\x04\xE4\x04", 8);
    record.TranslationLength = 8;
    for (bool is64 : {false, true}) {
        TTempFile file(ElfWithRecord(is64, record.Bytes()), "");
        const TVersionInfo info(file.Path());
        EXPECT_EQ(info.FileVersion(), (TFileVersion{2, 1, 3, 268})) << is64;
        EXPECT_EQ(VersionToStr(info.FileVersion()), "2.1.3.268");
        EXPECT_EQ(info.FixedFileInfo().dwSignature, 0xFEEF04BDu);
        EXPECT_EQ(info.FixedFileInfo().dwFileType, 1u);
        EXPECT_TRUE(info.FileFlags().empty());
        ASSERT_EQ(info.TranslationLength(), 8u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.Translation()), 8), record.Translation);
        // The size covers the whole record, tag and length fields included: 76 bytes with this
        // 8-byte translation.
        EXPECT_EQ(info.VersionInfoSize(), record.Bytes().size());
    }
}

TEST(VersionInfo, FileFlagsInTheirListedOrderWithoutTheMask) {
    const struct {
        uint32_t flags;
        uint32_t mask;
        std::vector<std::string> names;
    } cases[] = {
        {0x3F, 0x3F, {"DEBUG", "PATCHED", "PRERELEASE", "PRIVATEBUILD", "SPECIALBUILD"}},
        {0x06, 0x3F, {"PATCHED", "PRERELEASE"}},
        {0x21, 0x00, {"DEBUG", "SPECIALBUILD"}}, // the mask is not applied
        {0x10, 0x3F, {}},                        // VS_FF_INFOINFERRED has no name in the list
    };
    for (const auto& c : cases) {
        TRecord record;
        record.Flags = c.flags;
        record.FlagsMask = c.mask;
        TTempFile file(ElfWithRecord(true, record.Bytes()), "");
        EXPECT_EQ(TVersionInfo(file.Path()).FileFlags(), c.names) << c.flags;
    }
}

TEST(VersionInfo, UnusableRecordsRaiseWithTheirMessages) {
    // Builds a 64-bit file from a default record after applying one change.
    const auto with = [](auto change) {
        TRecord r;
        change(r);
        return ElfWithRecord(true, r.Bytes());
    };
    const struct {
        const char* what;
        std::string file;
        std::string outcome;
    } cases[] = {
        {"not ELF", "#!/bin/sh\nexit 0\n", "ENoVersion: No version information"},
        {"empty file", "", "ENoVersion: No version information"},
        {"no record section", MakeElf(true, {{".text", "abc"}}).Bytes, "ENoVersion: No version information"},
        {"name only as prefix", MakeElf(true, {{".ravelin_version_x", TRecord().Bytes()}}).Bytes,
         "ENoVersion: No version information"},
        {"empty record section", MakeElf(true, {{".ravelin_version", ""}}).Bytes, "ENoVersion: No version information"},
        {"record section without bytes", MakeElf(true, {{".ravelin_version", TRecord().Bytes(), 8}}).Bytes,
         "ENoVersion: No version information"},
        {"big-endian file",
         [] {
             auto b = ElfWithRecord(true, TRecord().Bytes());
             // Byte 5 set to 2 marks the data as big-endian while every field stays little-endian.
             b[5] = 2;
             return b;
         }(),
         "ENoVersion: No version information"},
        {"wrong tag", with([](TRecord& r) { r.Tag = "RVLNVER2"; }), "EVersion: Error geting fixed version info"},
        {"wrong signature", with([](TRecord& r) { r.Signature = 0xFEEF04BC; }),
         "EVersion: Error geting fixed version info"},
        {"fixed info past the end", ElfWithRecord(true, TRecord().Bytes().substr(0, 40)),
         "EVersion: Error geting fixed version info"},
        {"short fixed info", with([](TRecord& r) { r.FixedLength = 48; }), "EVersion: Bad fixed version info size"},
        {"no translation", with([](TRecord& r) {
             r.TranslationLength = 0;
             r.Translation.clear();
         }),
         "EVersion: Bad translation in version info"},
        {"translation of 3 bytes", with([](TRecord& r) {
             r.TranslationLength = 3;
             r.Translation.resize(3);
         }),
         "EVersion: Bad translation in version info"},
        {"translation past the end", with([](TRecord& r) { r.TranslationLength = 8; }),
         "EVersion: Bad translation in version info"},
        {"longer fixed info is fine", with([](TRecord& r) { r.FixedLength = 56; }), "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(Outcome(c.file), c.outcome) << c.what;
    // A directory path must give the same refusal as a file without a record.
    EXPECT_EQ(Outcome(TTempDir().Path()), "ENoVersion: No version information") << "a folder";
}

// Every cut and every damaged header byte must end in one of the two exceptions or a good read,
// never in a read outside the file or a huge allocation (the sanitizer build checks that).
TEST(VersionInfo, TruncatedAndDamagedFilesAreRefusedSafely) {
    for (bool is64 : {false, true}) {
        const TElfLayout elf = MakeElf(is64, {{".text", "xyz"}, {".ravelin_version", TRecord().Bytes()}});
        // Each prefix, from the empty one up to one byte short, must be refused, since the section
        // table is last and is cut first.
        for (size_t cut = 0; cut < elf.Bytes.size(); ++cut) {
            const std::string outcome = Outcome(elf.Bytes.substr(0, cut));
            EXPECT_NE(outcome, "ok") << "cut at " << cut;
        }
        // Every byte of the ELF header and of the headers of the names and the record set to 0xFF
        // in turn.
        std::vector<size_t> places;
        for (size_t i = 0; i < (is64 ? 64u : 52u); ++i) places.push_back(i);
        // Entry 1 holds the names and entry 3 the record.
        for (size_t section : {1u, 3u})
            for (size_t i = 0; i < elf.EntrySize; ++i) places.push_back(elf.TableOffset + section * elf.EntrySize + i);
        for (size_t at : places) {
            std::string damaged = elf.Bytes;
            damaged[at] = '\xFF';
            const std::string outcome = Outcome(damaged);
            EXPECT_TRUE(outcome == "ok" || outcome.rfind("ENoVersion: ", 0) == 0 || outcome.rfind("EVersion: ", 0) == 0)
                << outcome;
        }
    }
}

TEST(VersionInfo, ExtendedSectionCountInTheFirstHeader) {
    TElfLayout elf = MakeElf(true, {{".ravelin_version", TRecord().Bytes()}});
    const uint16_t count = 3;
    // A zero e_shnum sends the reader to entry 0 for the count.
    PutU16(elf.Bytes, 60, 0);      // e_shnum 0: the count is in section 0's sh_size
    PutU16(elf.Bytes, 62, 0xFFFF); // SHN_XINDEX: the names' index is in section 0's sh_link
    // Section 0's sh_size (offset 32) gets 3, for the null entry, the names and the record; its
    // sh_link (offset 40) gets 1 for the names.
    PutU64(elf.Bytes, elf.TableOffset + 32, count);
    PutU32(elf.Bytes, elf.TableOffset + 40, 1);
    EXPECT_EQ(Outcome(elf.Bytes), "ok");
    // 2^40 entries could never fit in the file, so the reader must give up instead of reading or
    // allocating that many.
    PutU64(elf.Bytes, elf.TableOffset + 32, uint64_t{1} << 40); // a count no file holds
    EXPECT_EQ(Outcome(elf.Bytes), "ENoVersion: No version information");
}

TEST(VersionInfo, TheBuiltCliCarriesTheProjectVersion) {
    const TVersionInfo info(RAVELIN_CLI);
    EXPECT_EQ(VersionToStr(info.FileVersion()), RAVELIN_PROJECT_VERSION);
    // The built file records equal major parts for file and product versions.
    EXPECT_EQ(info.FixedFileInfo().dwFileVersionMS, info.FixedFileInfo().dwProductVersionMS);
    ASSERT_EQ(info.TranslationLength(), 4u);
#ifdef NDEBUG
    EXPECT_TRUE(info.FileFlags().empty());
#else
    EXPECT_EQ(info.FileFlags(), std::vector<std::string>{"DEBUG"});
#endif

    std::string out;
    // Single quotes keep a path with spaces as one shell word.
    EXPECT_EQ(RunCommand(std::string("'") + RAVELIN_CLI + "' --version", &out), 0);
    EXPECT_EQ(out, std::string("ravelin-cli ") + RAVELIN_PROJECT_VERSION + "\n");
}

TEST(VersionInfo, GetQVFileVersion) {
    // Collects debug output, so a successful call can be shown to leave it empty.
    TDebugRecorder recorder;
    int32_t major = -1, minor = -1, release = -1, build = -1;
    TTempFile file(ElfWithRecord(false, TRecord().Bytes()), "");
    ASSERT_TRUE(GetQVFileVersion(file.Path(), major, minor, release, build));
    EXPECT_EQ((TFileVersion{major, minor, release, build}), (TFileVersion{2, 1, 3, 268}));
    EXPECT_TRUE(recorder.Lines().empty());

    // A file with no record must throw ENoVersion, and GetQVFileVersion turns that into false plus
    // one debug line.
    EXPECT_THROW(TVersionInfo("/bin/true"), ENoVersion);
    EXPECT_FALSE(GetQVFileVersion("/bin/true", major, minor, release, build));
    EXPECT_EQ(recorder.Lines(), std::vector<std::string>{"kzt: Error in GetQVFileVersion call..."});
}
