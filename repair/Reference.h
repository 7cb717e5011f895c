#pragma once
// A header list taken from a healthy recording of the same camera or writer, for an input whose own
// is gone: loaded once, held against the input's chunks, and put before them as their header.

#include "repair/Plan.h"
#include "repair/Source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the repair takes from a reference file: its header list's bytes and its streams.
struct TReferenceHeader {
    std::string Path;
    std::string Hdrl; // the whole LIST hdrl, its size field what was found, an odd payload padded
    std::vector<repair::TStreamInfo> Streams;
};

// The header list of the file at path, or null with why it cannot serve as a reference (cannot be
// read, no RIFF AVI, no header list or no stream in it).
[[nodiscard]] std::shared_ptr<const TReferenceHeader> LoadReferenceHeader(const std::string& path,
                                                                          std::string& why) noexcept;

// Whether the run of chunks without a header at [start, end) of the open file fd fits the reference:
// "" when it does, else why not. Reads a sample of the run's chunks, not all of it.
[[nodiscard]] std::string ReferenceMismatch(int fd, int64_t start, int64_t end, const TReferenceHeader& reference);

namespace repair {

// The first offset in [from, to) where a run of movi chunks begins: a data chunk of a numbered
// stream whose size leads to another chunk head, and that one's to a third (or to the end of the
// run). -1: none. The search passes over everything else at the speed of the disk.
int64_t FindChunkRun(TSource& source, const TControl& control, int64_t from, int64_t to);

// As above, over the input from a run's start on.
[[nodiscard]] std::string ReferenceMismatch(TSource& source, int64_t start, const TReferenceHeader& reference);

// The bytes that make a run of chunks length bytes long a RIFF AVI file: the RIFF head, the
// reference's header list and the movi list's head.
[[nodiscard]] std::string ReferencePrefix(const TReferenceHeader& reference, int64_t length);

} // namespace repair
