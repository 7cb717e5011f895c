#pragma once
// The search of a whole disk image for where a recording may begin: it reads the image through
// mapped windows, the file's own pages, and looks for the pattern with a search over whole blocks
// of bytes (memmem, or a vector filter), so that gigabytes of other data pass at memory speed.

#include "repair/Source.h"

#include <cstdint>
#include <functional>

namespace repair {

enum class TImagePattern {
    Riff,     // "RIFF"
    DataHead, // two digits and dc, db or wb: a frame or sample chunk's id
};

// Calls found(offset) for each offset in [from, to) where the pattern's four bytes begin, in order;
// found returns the offset from which to go on (offset + 1 for the next, further to skip what it
// has taken). Progress goes to control as done of size, plus progressBase. Throws EInputRead when
// the image cannot be mapped or read, or is cut short meanwhile; EStopped when the stop flag is up.
void SearchImage(int fd, int64_t size, int64_t from, int64_t to, TImagePattern pattern,
                 const std::function<int64_t(int64_t offset)>& found, const TControl& control,
                 int64_t progressBase = 0);

} // namespace repair
