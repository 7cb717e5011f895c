#pragma once
// FourCC codes: four bytes in file order, held as a little-endian 32-bit value.

#include <cstdint>
#include <string>

[[nodiscard]] constexpr uint32_t MakeFourCC(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

inline constexpr uint32_t FOURCC_RIFF = MakeFourCC("RIFF");
inline constexpr uint32_t FOURCC_LIST = MakeFourCC("LIST");
inline constexpr uint32_t FOURCC_AVI = MakeFourCC("AVI ");
inline constexpr uint32_t FOURCC_AVIX = MakeFourCC("AVIX");
inline constexpr uint32_t FOURCC_hdrl = MakeFourCC("hdrl");
inline constexpr uint32_t FOURCC_strl = MakeFourCC("strl");
inline constexpr uint32_t FOURCC_movi = MakeFourCC("movi");
inline constexpr uint32_t FOURCC_odml = MakeFourCC("odml");
inline constexpr uint32_t FOURCC_rec = MakeFourCC("rec ");
inline constexpr uint32_t FOURCC_avih = MakeFourCC("avih");
inline constexpr uint32_t FOURCC_strh = MakeFourCC("strh");
inline constexpr uint32_t FOURCC_strf = MakeFourCC("strf");
inline constexpr uint32_t FOURCC_dmlh = MakeFourCC("dmlh");
inline constexpr uint32_t FOURCC_indx = MakeFourCC("indx");
inline constexpr uint32_t FOURCC_idx1 = MakeFourCC("idx1");
inline constexpr uint32_t FOURCC_JUNK = MakeFourCC("JUNK");
inline constexpr uint32_t FOURCC_vids = MakeFourCC("vids");
inline constexpr uint32_t FOURCC_auds = MakeFourCC("auds");
inline constexpr uint32_t FOURCC_iavs = MakeFourCC("iavs");
inline constexpr uint32_t FOURCC_txts = MakeFourCC("txts");
inline constexpr uint32_t FOURCC_mids = MakeFourCC("mids");
inline constexpr uint32_t FOURCC_WAVE = MakeFourCC("WAVE");

// Byte n (0..3, file order) of a FourCC.
[[nodiscard]] constexpr char FourCCChar(uint32_t fcc, int n) { return static_cast<char>((fcc >> (8 * n)) & 0xFF); }

// Exactly four characters in byte order; a NUL byte shows as a blank, every other byte is copied.
[[nodiscard]] std::string FourCCToStr(uint32_t fcc);
