#include "model/AVIRecords.h"

#include "model/RecordFields.h"

// Every decoder reads the fields its record declares; the entries' decoders are the hot ones (a
// large file has millions of entries) and come out as straight code, field by field.

AVIMAINHEADER DecodeAVIMainHeader(const uint8_t* p) { return DecodeRecord<AVIMAINHEADER>(p); }
AVISTREAMHEADER DecodeAVIStreamHeader(const uint8_t* p) { return DecodeRecord<AVISTREAMHEADER>(p); }
BITMAPINFOHEADER DecodeBitmapInfoHeader(const uint8_t* p) { return DecodeRecord<BITMAPINFOHEADER>(p); }
WAVEFORMATEX DecodeWaveFormatEx(const uint8_t* p) { return DecodeRecord<WAVEFORMATEX>(p); }
DVINFO DecodeDVInfo(const uint8_t* p) { return DecodeRecord<DVINFO>(p); }
AVIEXTHEADER DecodeAVIExtHeader(const uint8_t* p) { return DecodeRecord<AVIEXTHEADER>(p); }
void DecodeIndxHeader(const uint8_t* p, TAVIindxChunk& out) { DecodeRecordInto(p, out); }
TAVISuperIndexEntry DecodeSuperIndexEntry(const uint8_t* p) { return DecodeRecord<TAVISuperIndexEntry>(p); }
TAVIidx1Entry DecodeIdx1Entry(const uint8_t* p) { return DecodeRecord<TAVIidx1Entry>(p); }
void DecodeStdIndexHeader(const uint8_t* p, TAVIStdIndexEx& out) { DecodeRecordInto(p, out); }
TAVIStdIndexEntry DecodeStdIndexEntry(const uint8_t* p) { return DecodeRecord<TAVIStdIndexEntry>(p); }
TAVIStdIndexEntryEx DecodeStdIndexEntryEx(const uint8_t* p) { return DecodeRecord<TAVIStdIndexEntryEx>(p); }
