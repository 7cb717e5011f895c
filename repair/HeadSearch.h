#pragma once
// The search for the next chunk head through bytes that are no chunks (zeroed or foreign sectors, a
// damaged chunk's payload): a pass over large blocks that looks closer only where four bytes could
// be the id of a chunk of movi, so that hundreds of megabytes of garbage go at the speed of the disk.

#include "repair/Source.h"

#include <cstdint>
#include <functional>

namespace repair {

// Could these four bytes be the id of a chunk in or after a movi: a data chunk of a numbered stream
// ("00dc", "01wb", "02pc", "03tx"), a standard index ("ix00"), JUNK, "7Fxx", a list or RIFF, idx1.
[[nodiscard]] bool IsHeadCandidate(uint32_t id) noexcept;

// The first offset in [from, to) whose four bytes are a head candidate and which accept takes, or
// -1. The bytes read reach up to three past to, where the file has them. Tells control its progress
// (and gives up when stopped) every few megabytes.
int64_t FindHead(TSource& source, const TControl& control, int64_t from, int64_t to,
                 const std::function<bool(int64_t)>& accept);

} // namespace repair
