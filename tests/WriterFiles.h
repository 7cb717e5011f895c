#pragma once
// Files written at test time by real writers (ffmpeg, mencoder, GStreamer), each left exactly as its
// writer made it, writers killed mid-recording, and the damages real files suffer, as functions over bytes.

#include "tests/TempFile.h"

#include <cstdint>
#include <string>
#include <vector>

// How one clean file is made: a shell command that writes the file named by $OUT.
struct TWriterRecipe {
    std::string Name;     // "ffmpeg-mpeg4-pcm": also the file's name, with ".avi"
    std::string Writer;   // "ffmpeg", "mencoder" or "gstreamer"
    std::string Programs; // the programs it runs, separated by blanks: every one must be installed
    std::string Command;
    bool Large = false; // over 1 GiB (OpenDML with AVIX parts): tens of seconds to write
};

// Every clean file the writers make, small ones first, large ones last.
[[nodiscard]] const std::vector<TWriterRecipe>& WriterRecipes();
[[nodiscard]] const TWriterRecipe& WriterRecipe(const std::string& name);

// "" when every program the recipe runs is installed, else which one is missing (a reason to skip).
[[nodiscard]] std::string MissingWriter(const TWriterRecipe& recipe);
[[nodiscard]] std::string MissingPrograms(const std::string& programs);

// Writes the recipe's file into dir (named after the recipe); returns its path; throws with the
// writer's messages when it fails.
[[nodiscard]] std::string MakeWriterFile(const TTempDir& dir, const TWriterRecipe& recipe);
[[nodiscard]] std::string MakeWriterFile(const TTempDir& dir, const std::string& recipeName);

// A writer recording an endless source, killed with SIGKILL once its file holds at least minBytes:
// what it leaves is what it had written, its header still holding the values it puts there first.
struct TKilledRecipe {
    std::string Name; // "killed-gstreamer-mjpeg-pcm"
    std::string Writer;
    std::string Programs;
    std::string Command; // runs until killed, writing $OUT
    int64_t MinBytes = 0;
};
[[nodiscard]] const std::vector<TKilledRecipe>& KilledRecipes();
[[nodiscard]] const TKilledRecipe& KilledRecipe(const std::string& name);
[[nodiscard]] std::string MissingWriter(const TKilledRecipe& recipe);
// Starts the recording in a process group of its own and kills the group once the file is large
// enough (or after 60 s); throws when the writer ended by itself or wrote too little.
[[nodiscard]] std::string MakeKilledFile(const TTempDir& dir, const TKilledRecipe& recipe);

// The names of the small clean recipes and of the killed ones, for parameterised tests, and a recipe's
// name as a test name (letters and digits, the rest '_').
[[nodiscard]] std::vector<std::string> SmallRecipeNames();
[[nodiscard]] std::vector<std::string> KilledRecipeNames();
[[nodiscard]] std::string RecipeTestName(const std::string& recipe);

// The damages, each a function of the file's bytes.
namespace damage {
// The first share (0 to 1) of the file, as a download cut short leaves it.
[[nodiscard]] std::string CutFraction(const std::string& bytes, double share);
// The file up to byte at.
[[nodiscard]] std::string CutAt(const std::string& bytes, int64_t at);
// size bytes from at on set to zero (a bad block), the length unchanged.
[[nodiscard]] std::string ZeroBlock(const std::string& bytes, int64_t at, int64_t size = 4096);
// One bit (0 = lowest) of the size field of the number-th data chunk (from 0) of the first movi flipped.
[[nodiscard]] std::string FlipSizeBit(const std::string& bytes, int number, int bit);
// The first sectors of 512 bytes zeroed: the RIFF head and the header list gone.
[[nodiscard]] std::string ZeroHead(const std::string& bytes, int sectors);
// Two files one after the other, as cat a b writes them.
[[nodiscard]] std::string Joined(const std::string& first, const std::string& second);
} // namespace damage

// A data chunk of the first movi list (00dc, 01wb, ...), found by walking the list by declared sizes.
struct TDataChunkAt {
    std::string Id;
    int64_t Offset = 0; // of its 8-byte head
    int64_t Size = 0;   // payload, as declared
};
// The data chunks of the first movi list, in file order; JUNK, ix## and list heads left out.
[[nodiscard]] std::vector<TDataChunkAt> DataChunks(const std::string& bytes);
