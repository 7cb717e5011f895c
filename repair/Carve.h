#pragma once
// Recordings carved out of a disk image or a card dump: each found by its RIFF AVI head, or, where
// the head is gone, as a run of movi data chunks; and each written to a file of its own, repaired.

#include "repair/Reference.h"
#include "repair/Repair.h"
#include "repair/Source.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace repair {

struct TFoundRecording {
    int64_t Start = 0, End = 0;   // its bytes in the image
    bool HasHeader = true;        // it begins with its RIFF AVI head; else a run of data chunks
    int64_t Chunks = 0;           // the data chunks of a run without a header
    std::vector<std::string> Ids; // their ids, each once, in order ("00dc", "01wb")
};

// Every recording in the image (fd open for reading, size bytes), in image order. A recording with
// its head spans what its RIFF sizes (and its AVIX parts') declare, or further where its chunks go
// on past that, up to the next recording's head or the end of the image. Throws EInputRead when the
// image cannot be read, EStopped when the control's stop flag is raised.
[[nodiscard]] std::vector<TFoundRecording> FindRecordings(int fd, int64_t size, const TControl& control);

// Writes one found recording of the image to output. A recording that needs no repair is its bytes
// as they lie (NothingToRepair); else the repair's result, whose change lines count their offsets
// from the recording's start. A run without a header gives CannotRepair. The image is only read.
[[nodiscard]] TRepairResult CarveRecording(int fd, const TFoundRecording& recording, const std::string& output,
                                           const std::atomic<bool>* stop = nullptr);

// A run without a header repaired from the image (at path) behind the header list of a reference
// recording of the same camera or writer, when its chunks prove it fits; the change lines name
// offsets of the image.
[[nodiscard]] TRepairResult CarveWithReference(const std::string& image, const TFoundRecording& recording,
                                               const std::string& output,
                                               const std::shared_ptr<const TReferenceHeader>& reference);

} // namespace repair
