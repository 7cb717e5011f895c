#pragma once
// What the scan reads from the chunks it has found: the headers the mends work from, and the key
// flags the old indexes gave the data chunks.

#include "repair/Plan.h"
#include "repair/Source.h"

namespace repair {

// The first header list: avih, each strl's strh, strf, indx or its room, and dmlh.
void ReadHeaders(TSource& source, const TNode& hdrl, TPlan& plan);

// An old idx1 (moviFourCC: the offset of the movi fourcc before it, or -1): the flags of each entry
// that agrees with a data chunk, and whether its offsets count from the file's start.
void ReadOldIdx1(TSource& source, const TNode& idx1, int64_t moviFourCC, TPlan& plan);

// An old standard index: its base, and the key flags of the entries that agree with a data chunk.
void ReadOldStdIndex(TSource& source, const TMoviItem& ix, TPlan& plan);

} // namespace repair
