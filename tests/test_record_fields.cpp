// The field declarations of every record: they tile the bytes the parser reads, decoding by them
// gives back what was written by them, and a writer finds a header field by its one name.

#include "model/RecordFields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {
// Fields sorted by offset lie one after another from 0 to size, names and JSON keys unique.
template <typename T> void ExpectTiles(int64_t size) {
    SCOPED_TRACE(typeid(T).name());
    int64_t next = 0;
    std::set<std::string_view> names, keys;
    for (const TField<T>& f : TRecordFields<T>::Fields) {
        EXPECT_EQ(f.Offset, next) << f.Name;
        next = f.Offset + int64_t{f.Width} * f.Count;
        EXPECT_TRUE(names.insert(f.Name).second) << f.Name;
        if (!f.JsonKey.empty()) {
            EXPECT_TRUE(keys.insert(f.JsonKey).second) << f.JsonKey;
        }
    }
    EXPECT_EQ(next, size);
}

// Writes a distinct value into every element of every field by its declaration, decodes the bytes
// and reads each element back through the record: a wrong offset, width, sign or member shows.
template <typename T> void ExpectRoundTrip(int64_t size) {
    SCOPED_TRACE(typeid(T).name());
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::vector<uint64_t> written;
    uint64_t seed = 0x8123456789ABCDEF;
    for (const TField<T>& f : TRecordFields<T>::Fields)
        for (int i = 0; i < f.Count; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            WriteField(bytes.data(), f, seed, i);
            written.push_back(ReadField(bytes.data(), f, i));
        }
    const T record = DecodeRecord<T>(bytes.data());
    size_t n = 0;
    for (const TField<T>& f : TRecordFields<T>::Fields)
        for (int i = 0; i < f.Count; ++i) EXPECT_EQ(f.Get(record, i), written[n++]) << f.Name << "[" << i << "]";
}
} // namespace

TEST(RecordFields, EveryRecordIsTiledAndDecodesWhatWasWritten) {
    ExpectTiles<AVIMAINHEADER>(AVIMAINHEADER::ByteSize);
    ExpectTiles<AVISTREAMHEADER>(AVISTREAMHEADER::ByteSize);
    ExpectTiles<BITMAPINFOHEADER>(BITMAPINFOHEADER::ByteSize);
    ExpectTiles<WAVEFORMATEX>(WAVEFORMATEX::ByteSize);
    ExpectTiles<DVINFO>(DVINFO::ByteSize);
    ExpectTiles<AVIEXTHEADER>(AVIEXTHEADER::ByteSize);
    ExpectTiles<TAVIindxChunk>(TAVIindxChunk::HeaderSize);
    ExpectTiles<TAVISuperIndexEntry>(TAVISuperIndexEntry::ByteSize);
    ExpectTiles<TAVIidx1Entry>(TAVIidx1Entry::ByteSize);
    ExpectTiles<TAVIStdIndexEx>(TAVIStdIndexEx::HeaderSize);
    ExpectTiles<TAVIStdIndexEntry>(TAVIStdIndexEntry::ByteSize);
    ExpectTiles<TAVIStdIndexEntryEx>(TAVIStdIndexEntryEx::ByteSize);

    ExpectRoundTrip<AVIMAINHEADER>(AVIMAINHEADER::ByteSize);
    ExpectRoundTrip<AVISTREAMHEADER>(AVISTREAMHEADER::ByteSize);
    ExpectRoundTrip<BITMAPINFOHEADER>(BITMAPINFOHEADER::ByteSize);
    ExpectRoundTrip<WAVEFORMATEX>(WAVEFORMATEX::ByteSize);
    ExpectRoundTrip<DVINFO>(DVINFO::ByteSize);
    ExpectRoundTrip<AVIEXTHEADER>(AVIEXTHEADER::ByteSize);
    ExpectRoundTrip<TAVIindxChunk>(TAVIindxChunk::HeaderSize);
    ExpectRoundTrip<TAVISuperIndexEntry>(TAVISuperIndexEntry::ByteSize);
    ExpectRoundTrip<TAVIidx1Entry>(TAVIidx1Entry::ByteSize);
    ExpectRoundTrip<TAVIStdIndexEx>(TAVIStdIndexEx::HeaderSize);
    ExpectRoundTrip<TAVIStdIndexEntry>(TAVIStdIndexEntry::ByteSize);
    ExpectRoundTrip<TAVIStdIndexEntryEx>(TAVIStdIndexEntryEx::ByteSize);
}

TEST(RecordFields, ValuesAreReadSignedAndMaskedAsDeclared) {
    std::vector<uint8_t> bytes(64, 0xFF);
    // biWidth is signed: -1, not 2^32 - 1.
    EXPECT_EQ(static_cast<int64_t>(ReadField(bytes.data(), FieldNamed<BITMAPINFOHEADER>("Width"))), -1);
    // rcFrame's elements are signed 16-bit numbers.
    const AVISTREAMHEADER strh = DecodeAVIStreamHeader(bytes.data());
    EXPECT_EQ(strh.Frame.left, -1);
    EXPECT_EQ(strh.Frame.bottom, -1);
    // The extended standard index entry keeps the size without its top three bits.
    EXPECT_EQ(DecodeStdIndexEntryEx(bytes.data()).Size, TAVIStdIndexEntryEx::SizeMask);
    EXPECT_EQ(DecodeStdIndexEntry(bytes.data()).Size, 0xFFFFFFFFu);
}

TEST(RecordFields, AWriterSetsAHeaderFieldByItsName) {
    // The chunk's own bytes, head included: TotalFrames is the 32-bit word at 24, GrandFrames at 8.
    std::vector<uint8_t> avih(AVIMAINHEADER::ByteSize, 0);
    constexpr const auto& totalFrames = FieldNamed<AVIMAINHEADER>("TotalFrames");
    WriteField(avih.data(), totalFrames, 0x01020304);
    EXPECT_EQ(std::vector<uint8_t>(avih.begin() + 24, avih.begin() + 28), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(DecodeAVIMainHeader(avih.data()).TotalFrames, 0x01020304u);
    EXPECT_EQ(ReadField(avih.data(), totalFrames), 0x01020304u);

    std::vector<uint8_t> strh(AVISTREAMHEADER::ByteSize, 0);
    WriteField(strh.data(), FieldNamed<AVISTREAMHEADER>("Length"), 67);
    WriteField(strh.data(), FieldNamed<AVISTREAMHEADER>("SuggestedBufferSize"), 4096);
    EXPECT_EQ(DecodeAVIStreamHeader(strh.data()).Length, 67u);
    EXPECT_EQ(DecodeAVIStreamHeader(strh.data()).SuggestedBufferSize, 4096u);

    EXPECT_EQ(FieldNamed<AVIEXTHEADER>("GrandFrames").Offset, 8);
    EXPECT_THROW((void)FieldNamed<AVIEXTHEADER>("TotalFrames"), std::out_of_range);
}
