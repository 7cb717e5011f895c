// ravelin-fuzz-seeds: writes a small starting corpus for the export fuzz target into a folder,
// one file per record kind the parser decodes, so that the fuzzer starts from every renderer.

#include "tests/AviBuilder.h"

#include <cstdio>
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
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: ravelin-fuzz-seeds FOLDER\n", stderr);
        return 2;
    }
    const std::string minimal = MinimalAvi();
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"minimal.avi", minimal},
        {"opendml.avi", OpenDml()},
        {"iavs.avi", Iavs()},
        {"truncated.avi", minimal.substr(0, minimal.size() / 2)},
        {"odd-sizes.avi",
         Riff("AVI ", {List("hdrl", {Avih()}),
                       List("movi", {Chunk("00dc", "abc"), ChunkDeclared("01wb", 0xFFFFFFF0u, "zz")})})},
        {"junk-in-movi.avi", Riff("AVI ", {List("movi", {std::string(7, '\x01'), Chunk("00dc", "ab")})})},
    };
    for (const auto& [name, bytes] : seeds) {
        const std::string path = std::string(argv[1]) + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const bool written = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        const bool closed = f != nullptr && std::fclose(f) == 0;
        if (!written || !closed) {
            std::fprintf(stderr, "ravelin-fuzz-seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
