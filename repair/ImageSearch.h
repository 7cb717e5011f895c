#pragma once
// The search of a whole disk image for where a recording or a run of its chunks may begin: it reads
// the image through mapped windows, the file's own pages, sixteen bytes at a step with a vector
// filter, so that gigabytes of other data pass at memory speed.

#include "repair/Source.h"

#include <cstdint>
#include <functional>

namespace repair {

// Calls found(offset) for each offset in [from, to) where "RIFF" or a frame or sample chunk's id (two
// digits and dc, db or wb) begins, in order; found returns the offset from which to go on (offset + 1
// for the next, further to skip what it has taken). Progress goes to control as the offset reached
// of size. Throws EInputRead when the image cannot be mapped or read, or is cut short meanwhile;
// EStopped when the stop flag is raised.
void SearchImage(int fd, int64_t size, int64_t from, int64_t to, const std::function<int64_t(int64_t offset)>& found,
                 const TControl& control);

} // namespace repair
