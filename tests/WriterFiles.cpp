/*
 * Builds AVI test files by running real writers through /bin/sh, and damages their bytes in
 * memory. Each recipe is a shell command that writes to $OUT. RunWithOut or MakeKilledFile sets
 * OUT before the command runs, and WriterRecipes and KilledRecipes keep the recipes in static
 * lists built on first call. MissingWriter decides whether a recipe can run, MakeWriterFile runs a
 * recording to its end, and MakeKilledFile forks a recording and SIGKILLs its process group once
 * the file is big enough. The damage functions return altered copies of a byte string, and
 * DataChunks walks the first movi list by declared sizes so that FlipSizeBit and callers can aim
 * at a chunk's head.
 */
#include "tests/WriterFiles.h"

#include "platform/LittleEndian.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Three seconds of a test picture and a tone: small files that still hold dozens of key frames.
const std::string FfmpegSources =
    "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 "
    "-f lavfi -i sine=frequency=440:sample_rate=22050 -t 3 ";
// mencoder reads a file ffmpeg wrote first.
const std::string MencoderSource = FfmpegSources +
                                   "-c:v mpeg4 -c:a pcm_s16le \"$OUT.src.avi\" && mencoder "
                                   "-really-quiet \"$OUT.src.avi\" -o \"$OUT\" ";
// Appended after a mencoder command: mencoder's output goes to /dev/null, its exit status is saved
// before the intermediate AVI is removed, and the shell exits with that status, so the cleanup
// cannot hide a mencoder failure.
const std::string MencoderDone = " >/dev/null; status=$?; rm -f \"$OUT.src.avi\"; exit $status";
// Video branch of a gst-launch pipeline: 75 buffers at 25 frames per second last three seconds,
// like the ffmpeg sources. The trailing "! " expects the encoder to follow.
const std::string GstVideo =
    "gst-launch-1.0 -q videotestsrc num-buffers=75 ! "
    "video/x-raw,width=160,height=120,framerate=25/1 ! ";
// Audio branch, appended after the filesink so that it starts a second chain in the same pipeline;
// each recipe that uses it ends it with "m." to feed the muxer named m.
const std::string GstAudio = " audiotestsrc num-buffers=30 ! audioconvert ! ";

// Wraps a path in single quotes so the shell does not split it at blanks or expand a $ in it.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Runs command with OUT set and exported, so "$OUT" in the recipe and in every child program
// expands to the path. The braces group the whole command list, so the trailing 2>&1 sends the
// stderr of every part into log along with stdout.
int RunWithOut(const std::string& command, const std::string& out, std::string* log) {
    return RunCommand("OUT=" + Quoted(out) + "; export OUT; { " + command + "; } 2>&1", log);
}
} // namespace

// Large recipes come last, each marked by the trailing true that sets Large. The list is a
// function-local static, built once and shared by every caller.
const std::vector<TWriterRecipe>& WriterRecipes() {
    static const std::vector<TWriterRecipe> list = {
        {"ffmpeg-mpeg4-pcm", "ffmpeg", "ffmpeg", FfmpegSources + "-c:v mpeg4 -g 12 -c:a pcm_s16le \"$OUT\""},
        {"ffmpeg-h264-aac", "ffmpeg", "ffmpeg", FfmpegSources + "-c:v libx264 -g 12 -c:a aac \"$OUT\""},
        {"ffmpeg-mjpeg-mp3", "ffmpeg", "ffmpeg", FfmpegSources + "-c:v mjpeg -c:a libmp3lame \"$OUT\""},
        {"ffmpeg-msmpeg4v3-pcm", "ffmpeg", "ffmpeg", FfmpegSources + "-c:v msmpeg4 -g 12 -c:a pcm_s16le \"$OUT\""},
        {"ffmpeg-vp8-pcm", "ffmpeg", "ffmpeg", FfmpegSources + "-c:v libvpx -g 12 -c:a pcm_s16le \"$OUT\""},
        {"mencoder-lavc-mpeg4-pcm", "mencoder", "ffmpeg mencoder",
         MencoderSource + "-ovc lavc -lavcopts vcodec=mpeg4:keyint=12 -oac pcm" + MencoderDone},
        {"mencoder-lavc-msmpeg4v3-mp3", "mencoder", "ffmpeg mencoder",
         MencoderSource + "-ovc lavc -lavcopts vcodec=msmpeg4:keyint=12 -oac mp3lame" + MencoderDone},
        {"mencoder-copy", "mencoder", "ffmpeg mencoder", MencoderSource + "-ovc copy -oac copy" + MencoderDone},
        {"gstreamer-mjpeg-pcm", "gstreamer", "gst-launch-1.0",
         GstVideo + "jpegenc ! avimux name=m ! filesink location=\"$OUT\"" + GstAudio +
             "audio/x-raw,format=S16LE,rate=22050,channels=1 ! m."},
        {"gstreamer-h264-mp3", "gstreamer", "gst-launch-1.0",
         GstVideo + "x264enc key-int-max=12 ! avimux name=m ! filesink location=\"$OUT\"" + GstAudio +
             "lamemp3enc ! m."},
        {"gstreamer-vp8", "gstreamer", "gst-launch-1.0",
         GstVideo + "vp8enc keyframe-max-dist=12 ! avimux ! filesink location=\"$OUT\""},
        // Past 1 GiB every writer goes on in RIFF AVIX parts: 130,000 frames of 9,216 bytes.
        {"ffmpeg-raw-opendml", "ffmpeg", "ffmpeg",
         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=500 -t 260 -c:v rawvideo -pix_fmt bgr24 "
         "\"$OUT\"",
         true},
        {"mencoder-raw-opendml", "mencoder", "ffmpeg mencoder",
         "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=500 -t 260 -c:v rawvideo -pix_fmt bgr24 "
         "\"$OUT.src.avi\" && mencoder -really-quiet \"$OUT.src.avi\" -o \"$OUT\" -ovc copy -nosound" +
             MencoderDone,
         true},
        {"gstreamer-raw-opendml", "gstreamer", "gst-launch-1.0",
         "gst-launch-1.0 -q videotestsrc num-buffers=130000 ! video/x-raw,format=BGR,width=64,height=48,"
         "framerate=500/1 ! avimux ! filesink location=\"$OUT\"",
         true},
    };
    return list;
}

// Linear search by exact name. The returned reference points into the static list, so it stays
// valid for the life of the program; an unknown name throws std::invalid_argument.
const TWriterRecipe& WriterRecipe(const std::string& name) {
    for (const TWriterRecipe& r : WriterRecipes())
        if (r.Name == name) return r;
    throw std::invalid_argument("no writer recipe " + name);
}

// Splits programs at whitespace and asks the shell's command -v about each in turn, returning a
// message for the first one missing. An empty or blank list, or one whose programs are all found,
// gives "".
std::string MissingPrograms(const std::string& programs) {
    std::istringstream list(programs);
    std::string program;
    while (list >> program)
        if (RunCommand("command -v " + program + " >/dev/null 2>&1") != 0) return program + " is not installed";
    return "";
}

std::string MissingWriter(const TWriterRecipe& recipe) {
    std::string missing = MissingPrograms(recipe.Programs);
    // GStreamer's elements come in packages of their own.
    if (missing.empty() && recipe.Writer == "gstreamer") {
        for (const char* element : {"avimux", "jpegenc", "x264enc", "lamemp3enc", "vp8enc"})
            if (recipe.Command.find(element) != std::string::npos &&
                RunCommand(std::string("gst-inspect-1.0 --exists ") + element) != 0)
                return std::string("the GStreamer element ") + element + " is not installed";
    }
    return missing;
}

// The file is named after the recipe inside dir, so running the same recipe twice in one dir
// overwrites it. A nonzero exit and a missing file both count as failure, and the exception
// carries the writer's combined output.
std::string MakeWriterFile(const TTempDir& dir, const TWriterRecipe& recipe) {
    const std::string path = dir.File(recipe.Name + ".avi");
    std::string log;
    if (RunWithOut(recipe.Command, path, &log) != 0 || !fs::exists(path))
        throw std::runtime_error(recipe.Name + " failed: " + log);
    return path;
}

std::string MakeWriterFile(const TTempDir& dir, const std::string& recipeName) {
    return MakeWriterFile(dir, WriterRecipe(recipeName));
}

// Commands start with exec where a single program runs, so the writer replaces sh. The mencoder
// recipe is a pipeline and keeps sh as its parent. The last field is MinBytes; for ffmpeg that is
// 600 * 1024 = 614,400 bytes.
const std::vector<TKilledRecipe>& KilledRecipes() {
    // Sources without end and without pacing: the file grows at once, and the kill comes while the
    // writer is in the middle of its data. ffmpeg writes in blocks of 256 KiB, so it is given more.
    static const std::vector<TKilledRecipe> list = {
        {"killed-ffmpeg-mpeg4-pcm", "ffmpeg", "ffmpeg",
         "exec ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
         "sine=frequency=440:sample_rate=22050 -c:v mpeg4 -g 12 -c:a pcm_s16le \"$OUT\"",
         600 * 1024},
        {"killed-mencoder-copy", "mencoder", "ffmpeg mencoder",
         "ffmpeg -nostdin -v quiet -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
         "sine=frequency=440:sample_rate=22050 -c:v mpeg4 -g 12 -c:a pcm_s16le -f avi - | "
         "mencoder -really-quiet - -ovc copy -oac copy -o \"$OUT\" >/dev/null",
         300 * 1024},
        {"killed-gstreamer-mjpeg-pcm", "gstreamer", "gst-launch-1.0",
         "exec gst-launch-1.0 -q videotestsrc ! video/x-raw,width=160,height=120,framerate=25/1 ! jpegenc ! "
         "avimux name=m ! filesink location=\"$OUT\" audiotestsrc ! audioconvert ! "
         "audio/x-raw,format=S16LE,rate=22050,channels=1 ! m.",
         300 * 1024},
        // A live source, as a camera is: the compressed audio's rates are only known at the end.
        {"killed-gstreamer-mjpeg-mp3", "gstreamer", "gst-launch-1.0",
         "exec gst-launch-1.0 -q videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=25/1 ! "
         "jpegenc ! avimux name=m ! filesink location=\"$OUT\" audiotestsrc is-live=true ! audioconvert ! "
         "lamemp3enc ! m.",
         200 * 1024},
    };
    return list;
}

const TKilledRecipe& KilledRecipe(const std::string& name) {
    for (const TKilledRecipe& r : KilledRecipes())
        if (r.Name == name) return r;
    throw std::invalid_argument("no killed recipe " + name);
}

// Reuses the clean-recipe check by copying the four shared fields into a TWriterRecipe; Large
// stays false, and MissingWriter does not read it.
std::string MissingWriter(const TKilledRecipe& recipe) {
    return MissingWriter(TWriterRecipe{recipe.Name, recipe.Writer, recipe.Programs, recipe.Command});
}

std::string MakeKilledFile(const TTempDir& dir, const TKilledRecipe& recipe) {
    const std::string path = dir.File(recipe.Name + ".avi");
    const std::string log = dir.File(recipe.Name + ".log");
    // The child runs the recipe under /bin/sh. The parent polls the output file's size and the
    // child's state until the file is big enough, the child ends, or the deadline passes.
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // A group of its own, so that the kill reaches every process of a pipeline and nothing else.
        ::setpgid(0, 0);
        ::setenv("OUT", path.c_str(), 1);
        // An exec with only redirections points the shell's own stdout and stderr at the log and
        // its stdin at /dev/null for everything that follows, so the writer's messages land in the
        // log used for the error text.
        const std::string command = "exec >" + Quoted(log) + " 2>&1 </dev/null; " + recipe.Command;
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(child, child);
    // The 60 s deadline bounds a writer that never reaches MinBytes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ended = false;
    int status = 0;
    for (;;) {
        std::error_code ec;
        // file_size sets ec until the writer has created the file, so a missing file just means
        // polling again.
        const auto size = fs::file_size(path, ec);
        if (!ec && static_cast<int64_t>(size) >= recipe.MinBytes) break;
        // WNOHANG returns at once. A result equal to child means the writer exited or died before
        // reaching MinBytes, and it is then already reaped.
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(-child, SIGKILL);
    // After SIGKILL the child is reaped with a blocking wait so no zombie is left; a child already
    // reaped in the loop is not waited for again.
    if (!ended) ::waitpid(child, &status, 0);
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // Three failures: the writer stopped before the kill, the file is absent, or it is below
    // MinBytes, which is also what a passed deadline leads to.
    if (ended || ec || static_cast<int64_t>(size) < recipe.MinBytes)
        throw std::runtime_error(recipe.Name + ": the writer " + (ended ? "ended by itself" : "wrote too little") +
                                 ": " + ReadWholeFile(log));
    return path;
}

namespace damage {

// Keeps the whole-number part of size × share bytes after clamping share to [0, 1]: 1,000 bytes at
// 0.25 keep 250, and a share of 1.5 keeps all.
std::string CutFraction(const std::string& bytes, double share) {
    return bytes.substr(0, static_cast<size_t>(static_cast<double>(bytes.size()) * std::clamp(share, 0.0, 1.0)));
}

// at is clamped to [0, size], so a negative offset gives an empty string and one past the end
// gives the whole file.
std::string CutAt(const std::string& bytes, int64_t at) {
    return bytes.substr(0, static_cast<size_t>(std::clamp<int64_t>(at, 0, static_cast<int64_t>(bytes.size()))));
}

// Zeroes min(size, length − at) bytes, so the block stops at the end of the file; at must lie
// inside the file or it throws. With 10,000 bytes, at 8,192 and the default 4,096, 1,808 bytes are
// zeroed.
std::string ZeroBlock(const std::string& bytes, int64_t at, int64_t size) {
    std::string out = bytes;
    const int64_t length = static_cast<int64_t>(out.size());
    if (at < 0 || at >= length) throw std::out_of_range("ZeroBlock: offset past the end");
    out.replace(static_cast<size_t>(at), static_cast<size_t>(std::min(size, length - at)),
                static_cast<size_t>(std::min(size, length - at)), '\0');
    return out;
}

// The size field follows the four-byte id and is little-endian, so bit 3 flips mask 0x08 in its
// first byte and bit 29 flips mask 0x20 in its fourth. That changes the declared size by 8 or by
// 2^29. number counts chunks in the order DataChunks returns them.
std::string FlipSizeBit(const std::string& bytes, int number, int bit) {
    const std::vector<TDataChunkAt> chunks = DataChunks(bytes);
    if (number < 0 || static_cast<size_t>(number) >= chunks.size() || bit < 0 || bit > 31)
        throw std::out_of_range("FlipSizeBit: no such data chunk or bit");
    std::string out = bytes;
    const size_t field = static_cast<size_t>(chunks[static_cast<size_t>(number)].Offset) + 4;
    out[field + static_cast<size_t>(bit / 8)] ^= static_cast<char>(1u << (bit % 8));
    return out;
}

// Zeroes sectors × 512 bytes from the start; 8 sectors are 4,096 bytes. An empty file throws, as
// it does in ZeroBlock.
std::string ZeroHead(const std::string& bytes, int sectors) { return ZeroBlock(bytes, 0, int64_t{sectors} * 512); }

std::string Joined(const std::string& first, const std::string& second) { return first + second; }

} // namespace damage

namespace {
// Reads four bytes at at as a little-endian unsigned value; the caller must leave four bytes after
// at.
uint32_t Get32(const std::string& b, size_t at) { return GetU32LE(reinterpret_cast<const uint8_t*>(b.data()) + at); }
// True for ids of two hex digits followed by two letters, such as "00dc" or "01wb"; "ix00", "JUNK"
// and "LIST" fail on their first character.
bool IsDataId(const std::string& id) {
    return id.size() == 4 && std::isxdigit(static_cast<unsigned char>(id[0])) &&
           std::isxdigit(static_cast<unsigned char>(id[1])) && std::isalpha(static_cast<unsigned char>(id[2])) &&
           std::isalpha(static_cast<unsigned char>(id[3]));
}
} // namespace

std::vector<TDataChunkAt> DataChunks(const std::string& bytes) {
    std::vector<TDataChunkAt> chunks;
    // Only the first "movi" in the file is used. A match under 8 bytes from the start has no room
    // for a LIST id and size before it, so nothing is returned.
    const size_t movi = bytes.find("movi");
    if (movi == std::string::npos || movi < 8) return chunks;
    // A writer killed before it set the size leaves its placeholder: an empty list (GStreamer), or one
    // larger than the file (ffmpeg, mencoder). The chunks then run to the end of the file.
    const uint32_t declared = Get32(bytes, movi - 4);
    // A declared size of 4 or less is taken as the placeholder. Otherwise the walk stops at movi +
    // declared or at the file's end, whichever comes first, because the list's size counts from
    // the "movi" id.
    const size_t end = declared <= 4 ? bytes.size() : std::min<size_t>(bytes.size(), movi + declared);
    size_t at = movi + 4;
    // A chunk head needs eight bytes: the id and the size.
    while (end - at >= 8 && at < end) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = Get32(bytes, at + 4);
        if (id == "LIST") { // a rec list: its chunks follow its head
            // Skips the list's id, size and type (12 bytes) and steps inside, so its chunks are
            // walked like the movi's own.
            at += 12;
            continue;
        }
        // Recorded before the size check, so a chunk whose declared size runs past end is still
        // listed with that size.
        if (IsDataId(id)) chunks.push_back({id, static_cast<int64_t>(at), size});
        // A size that overruns end stops the walk, since no later head can be reached through it.
        if (size > end - at - 8) break;
        // Payloads are padded to an even length: a 9-byte chunk at 100 moves the walk to 100 + 8 +
        // 9 + 1 = 118.
        at += 8 + size + (size & 1u);
    }
    return chunks;
}

// Keeps the order of WriterRecipes and drops the recipes marked Large.
std::vector<std::string> SmallRecipeNames() {
    std::vector<std::string> names;
    for (const TWriterRecipe& r : WriterRecipes())
        if (!r.Large) names.push_back(r.Name);
    return names;
}

std::vector<std::string> KilledRecipeNames() {
    std::vector<std::string> names;
    for (const TKilledRecipe& r : KilledRecipes()) names.push_back(r.Name);
    return names;
}

// Replaces every byte that is not a letter or digit, so "ffmpeg-mpeg4-pcm" becomes
// "ffmpeg_mpeg4_pcm".
std::string RecipeTestName(const std::string& recipe) {
    std::string name;
    for (const char c : recipe) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}
