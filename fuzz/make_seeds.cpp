// ravelin-fuzz-seeds: writes a small starting corpus for each fuzz target into FOLDER/<target>: for
// the targets that load a file, one file per record kind the parser decodes, so that the fuzzer
// starts from every renderer and check; for the others, texts and records of the shapes they read.

#include "tests/AviBuilder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace avi;

namespace {
std::string Indx(std::string_view chunkId, uint64_t partOffset) {
    std::string p = U16(4) + U8(0) + U8(0x00) + U32(1) + std::string(chunkId) + U32(0) + U32(0) + U32(0);
    p += U64(partOffset) + U32(32) + U32(2);
    return Chunk("indx", p);
}

std::string Ix00(uint64_t baseOffset) {
    std::string p = U16(2) + U8(0) + U8(0x01) + U32(2) + "00dc" + U64(baseOffset) + U32(0);
    p += U32(8) + U32(10) + U32(26) + U32(0x80000000u | 10);
    return Chunk("ix00", p);
}

// Video stream with a super index, dmlh, a standard index in movi and a RIFF AVIX part.
std::string OpenDml() {
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(), StrfVideo(), Indx("00dc", 0)}),
                                           List("odml", {Chunk("dmlh", U32(2) + std::string(244, '\0'))})});
    const std::string movi =
        List("movi", {Chunk("00dc", std::string(10, 'v')), Chunk("00dc", std::string(10, 'w')), Ix00(0)});
    const std::string avix = List("AVIX", {List("movi", {Chunk("00dc", std::string(3, 'x'))})}, "RIFF");
    return Riff("AVI ", {hdrl, movi}) + avix;
}

// A DV stream format and an extended standard index (six longs per entry).
std::string Iavs() {
    TStreamHeader dv;
    dv.Type = "iavs";
    dv.Handler = "dvsd";
    std::string ex = U16(6) + U8(0) + U8(0x01) + U32(1) + "00__" + U64(0) + U32(0);
    ex += U32(8) + U32(4) + U32(1) + U32(2) + U32(3) + U32(4);
    const std::string hdrl = List("hdrl", {Avih(), List("strl", {Strh(dv), Chunk("strf", std::string(32, '\1'))})});
    return Riff("AVI ", {hdrl, List("movi", {Chunk("00__", "dvdv"), Chunk("ix00", ex)})});
}
// The smallest ELF64 file with a ".ravelin_version" section holding a version record: header, the
// section names, the record, then three section headers (null, names, record).
std::string ElfWithVersion() {
    const std::string names = std::string("\0.shstrtab\0.ravelin_version\0", 28);
    std::string record = "RVLNVER1" + U32(52) + U32(0xFEEF04BD) + U32(0x10000);
    record += U32(0x20000) + U32(0x00001) + U32(0x20000) + U32(0x00001) + U32(0x3F) + U32(0x4) + U32(0x40004);
    record += U32(1) + U32(0) + U32(0) + U32(0) + U32(4) + U16(0x0409) + U16(1200);
    const uint64_t namesAt = 64, recordAt = namesAt + names.size(), tableAt = recordAt + record.size();
    std::string elf = std::string(
                          "\x7f"
                          "ELF\x02\x01\x01",
                          7) +
                      std::string(9, '\0');
    elf += U16(2) + U16(62) + U32(1) + U64(0) + U64(0) + U64(tableAt) + U32(0) + U16(64) + U16(0) + U16(0);
    elf += U16(64) + U16(3) + U16(1);
    elf += names + record;
    const auto section = [](uint32_t name, uint32_t type, uint64_t at, uint64_t size) {
        return U32(name) + U32(type) + U64(0) + U64(0) + U64(at) + U64(size) + U32(0) + U32(0) + U64(1) + U64(0);
    };
    elf += std::string(64, '\0') + section(1, 3, namesAt, names.size()) + section(11, 1, recordAt, record.size());
    return elf;
}

// The numbers of the dump target (offset, line count, id, list type, size, offset, flags, index type)
// before the bytes.
std::string DumpInput(int64_t offset, int32_t lines, const std::string& bytes) {
    std::string s = U64(static_cast<uint64_t>(offset)) + U32(static_cast<uint32_t>(lines)) + "LIST" + "movi";
    s += U64(0x1234) + U64(0x20) + U32(0x910) + U8(1) + std::string(3, '\0');
    return s + bytes;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: ravelin-fuzz-seeds FOLDER\n", stderr);
        return 2;
    }
    const std::string minimal = MinimalAvi();
    std::vector<std::pair<std::string, std::string>> avis = {
        {"minimal.avi", minimal},
        {"opendml.avi", OpenDml()},
        {"iavs.avi", Iavs()},
        {"truncated.avi", minimal.substr(0, minimal.size() / 2)},
        {"odd-sizes.avi",
         Riff("AVI ", {List("hdrl", {Avih()}),
                       List("movi", {Chunk("00dc", "abc"), ChunkDeclared("01wb", 0xFFFFFFF0u, "zz")})})},
        {"junk-in-movi.avi", Riff("AVI ", {List("movi", {std::string(7, '\x01'), Chunk("00dc", "ab")})})},
    };
    const std::vector<std::pair<std::string, std::string>> updates = {
        {"ver.txt", "ravelin-cli\nravelin.exe;1.9.0.0\r\nravelin-cli;2.0.1.7\r\n\r\nlater;9.9.9.9"},
        {"bad-part.txt", "ravelin\nravelin;2.x.0.1\r\n"},
        {"elf", "ravelin\n" + ElfWithVersion()},
    };
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"ascii.txt",
         "clip.avi\n\x06\x01"
         "Checked 6 chunks <a> & \"b\"\n\x02\x03]]>\r\n"},
        {"mixed.txt", "caf\xc3\xa9 \xe9t\xe9 \x80\x9f\n\x01\x02\xef\xbf\xbe\xf0\x9f\x8e\xac \xed\xa0\x80\x1b[2J"},
    };
    const std::vector<std::pair<std::string, std::string>> dumps = {
        {"page.bin", DumpInput(0x13, 4, minimal)},
        {"past-end.bin", DumpInput(0x7FFFFFFFFFFFFFF0, 640, "0x7fffffffffffffff")},
        {"text.bin", DumpInput(-1, -1, std::string("0123456789abcdef\x00\x13\x14\x7f\xff", 21))},
    };
    // The targets that load a file share the AVI seeds.
    const std::vector<std::pair<std::string, const std::vector<std::pair<std::string, std::string>>*>> targets = {
        {"export", &avis},    {"validate", &avis}, {"json", &avis},  {"repair", &avis},
        {"update", &updates}, {"xmltext", &texts}, {"dump", &dumps},
    };
    for (const auto& [target, seeds] : targets) {
        const std::string folder = std::string(argv[1]) + "/" + target;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        for (const auto& [name, bytes] : *seeds) {
            const std::string path = folder + "/" + name;
            std::FILE* f = std::fopen(path.c_str(), "wb");
            const bool written = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            const bool closed = f != nullptr && std::fclose(f) == 0;
            if (!written || !closed) {
                std::fprintf(stderr, "ravelin-fuzz-seeds: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
