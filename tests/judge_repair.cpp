// ravelin-judge-repair: makes every writer's files, clean, killed mid-recording and damaged each way,
// runs ravelin-cli repair on each and prints one line a case: what the input as it is and the repaired
// copy keep of the original's packets, how they decode, whether the copy validates, and whether
// GStreamer and mkvmerge take them. scripts/judge-repair builds and runs it.

#include "tests/PacketJudge.h"
#include "tests/TempFile.h"
#include "tests/WriterFiles.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Options from the command line: Cli and Plugin are required, Large adds the large recipes, and
// Only filters cases by substring.
struct TOptions {
    std::string Cli, Plugin;
    bool Large = false;
    std::string Only; // cases whose name holds this
};

// Single quotes around an argument for the shell commands built below.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Apply maps the clean file's bytes to the damaged ones written for this case.
struct TDamageCase {
    std::string Name;
    std::function<std::string(const std::string& bytes)> Apply;
    // Repaired with --reference: the writer's clean file of the same recipe, as a user would give a
    // healthy recording of the same camera.
    bool WithReference = false;
};

// The flip-bit cases aim at chunk 10, the eleventh, and FlipSizeBit throws when there are fewer; a
// throw ends the whole recipe in main's catch.
const std::vector<TDamageCase>& DamageCases() {
    static const std::vector<TDamageCase> list = {
        {"cut-2/3", [](const std::string& b) { return damage::CutFraction(b, 2.0 / 3); }},
        // In the middle of the payload of a chunk near the middle of the data.
        {"cut-in-chunk",
         [](const std::string& b) {
             // chunks.at throws when the file has no data chunk, and main then reports the recipe
             // as failed.
             const auto chunks = DataChunks(b);
             const TDataChunkAt& c = chunks.at(chunks.size() / 2);
             // Cuts halfway into the middle chunk's payload: a chunk at 20,000 with 3,000 bytes is
             // cut at 20,000 + 8 + 1,500 = 21,508.
             return damage::CutAt(b, c.Offset + 8 + c.Size / 2);
         }},
        {"zeroed-4k",
         [](const std::string& b) { return damage::ZeroBlock(b, static_cast<int64_t>(b.size() / 2 / 4096 * 4096)); }},
        {"flip-bit3", [](const std::string& b) { return damage::FlipSizeBit(b, 10, 3); }},
        {"flip-bit29", [](const std::string& b) { return damage::FlipSizeBit(b, 10, 29); }},
        {"joined", [](const std::string& b) { return damage::Joined(b, b); }},
        {"header-zeroed", [](const std::string& b) { return damage::ZeroHead(b, 8); }},
        {"header-zeroed+reference", [](const std::string& b) { return damage::ZeroHead(b, 8); }, true},
    };
    return list;
}

// One line of the table; the -1 values stay when no copy exists, and Print shows "-" for them.
struct TRow {
    std::string Case;
    std::string Repair; // what repair said: nothing, repaired, refused (exit 1), failed (exit 2)
    TPacketCount In, Copy;
    int DecodeIn = 0, DecodeCopy = -1;
    int ValidateErrors = -1, ValidateWarnings = -1;
    bool GstIn = false, GstCopy = false, MkvIn = false, MkvCopy = false, HasCopy = false;
};

// Counts the validate lines that start with "Error " or "Warning ". stderr is dropped and the exit
// status ignored, so only the printed findings count.
void CountFindings(const std::string& cli, const std::string& plugin, const std::string& path, int& errors,
                   int& warnings) {
    std::string out;
    RunCommand(Quoted(cli) + " validate " + Quoted(path) + " --plugin " + Quoted(plugin) + " 2>/dev/null", &out);
    errors = warnings = 0;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        // The last line may lack a newline, so a missing '\n' takes the rest of the output.
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // rfind with position 0 can only match at the start, so it works as a prefix test.
        errors += line.rfind("Error ", 0) == 0;
        warnings += line.rfind("Warning ", 0) == 0;
        if (end == std::string::npos) break;
        at = end + 1;
    }
}

// Runs repair into repaired.avi in dir, then measures the input and the result against original's
// packets.
TRow Judge(const TOptions& o, const std::string& name, const TPackets& original, const std::string& input,
           const TTempDir& dir, const std::string& reference = {}) {
    TRow row;
    row.Case = name;
    const std::string copy = dir.File("repaired.avi");
    // Removed first, so a copy left by an earlier case cannot be judged as this one's.
    fs::remove(copy);
    const std::string withReference = reference.empty() ? std::string() : " --reference " + Quoted(reference);
    const TProgramRun run = RunProgram(o.Cli, "repair " + Quoted(input) + " -o " + Quoted(copy) + withReference);
    // The "Nothing to repair." message is checked before the status, so such a run counts as
    // nothing whatever its exit code. Other codes map to refused for 1 and to failed(n) otherwise,
    // e.g. failed(2).
    if (run.Out.find("Nothing to repair.") != std::string::npos)
        row.Repair = "nothing";
    else if (run.Status == 0)
        row.Repair = "repaired";
    else
        row.Repair = run.Status == 1 ? "refused" : "failed(" + std::to_string(run.Status) + ")";
    // The input is always measured, even when repair refused or failed.
    row.In = CountSurviving(original, ProbePackets(input));
    row.DecodeIn = DecodeErrors(input);
    row.GstIn = GstreamerPlays(input);
    row.MkvIn = MkvmergeAccepts(input);
    // A file that needs nothing is its own copy.
    const std::string judged = row.Repair == "nothing" ? input : copy;
    // When there is no copy, the copy's measures keep their defaults and are printed as "-".
    row.HasCopy = fs::exists(judged);
    if (row.HasCopy) {
        row.Copy = CountSurviving(original, ProbePackets(judged));
        row.DecodeCopy = DecodeErrors(judged);
        CountFindings(o.Cli, o.Plugin, judged, row.ValidateErrors, row.ValidateWarnings);
        row.GstCopy = GstreamerPlays(judged);
        row.MkvCopy = MkvmergeAccepts(judged);
    }
    fs::remove(copy);
    return row;
}

// 73 surviving packets of 75 give "73/75".
std::string Share(const TPacketCount& c, size_t of) { return std::to_string(c.Surviving()) + "/" + std::to_string(of); }

// What the table adds up to, printed at its end.
struct TTally {
    int Cases = 0, Loses = 0, MoreDecodeErrors = 0, ValidateErrors = 0, Clean = 0, CleanChanged = 0;
} Tally;

// Adds the row to Tally and prints it in columns that line up with the header printed in main.
void Print(const TRow& r, size_t original) {
    ++Tally.Cases;
    Tally.Loses += r.HasCopy && r.Copy.Surviving() < r.In.Surviving();
    Tally.MoreDecodeErrors += r.HasCopy && r.DecodeCopy > r.DecodeIn;
    Tally.ValidateErrors += r.HasCopy && r.ValidateErrors > 0;
    // Clean cases are recognised by the " clean" suffix that JudgeWriterFile gives them; a clean
    // file that repair changes counts in CleanChanged.
    const bool clean = r.Case.size() > 6 && r.Case.compare(r.Case.size() - 6, 6, " clean") == 0;
    Tally.Clean += clean;
    Tally.CleanChanged += clean && r.Repair != "nothing";
    const char* yes = "yes";
    const char* no = "no";
    std::printf("%-51s %-9s %13s %13s %5d %5s %4s %4s %3s/%-3s %3s/%-3s %s\n", r.Case.c_str(), r.Repair.c_str(),
                Share(r.In, original).c_str(), r.HasCopy ? Share(r.Copy, original).c_str() : "-", r.DecodeIn,
                r.HasCopy ? std::to_string(r.DecodeCopy).c_str() : "-",
                r.HasCopy ? std::to_string(r.ValidateErrors).c_str() : "-",
                r.HasCopy ? std::to_string(r.ValidateWarnings).c_str() : "-", r.GstIn ? yes : no,
                r.HasCopy ? (r.GstCopy ? yes : no) : "-", r.MkvIn ? yes : no, r.HasCopy ? (r.MkvCopy ? yes : no) : "-",
                // The verdict: the copy must keep every packet the input as it is keeps.
                r.HasCopy && r.Copy.Surviving() < r.In.Surviving() ? "LOSES PACKETS" : "");
    std::fflush(stdout);
}

// An empty Only matches every case; otherwise the case name must contain it.
bool Wanted(const TOptions& o, const std::string& name) {
    return o.Only.empty() || name.find(o.Only) != std::string::npos;
}

void JudgeWriterFile(const TOptions& o, const TWriterRecipe& recipe, const TTempDir& dir) {
    // The recipe is written only if its clean case or one of its damage cases is wanted; a large
    // recipe has only its clean case.
    bool wanted = Wanted(o, recipe.Name + " clean");
    for (const TDamageCase& d : DamageCases())
        wanted = wanted || (!recipe.Large && Wanted(o, recipe.Name + " " + d.Name));
    if (!wanted) return;
    const std::string path = MakeWriterFile(dir, recipe);
    // A large file is not read into memory, since only its clean case is judged.
    const std::string bytes = recipe.Large ? std::string() : ReadWholeFile(path);
    const TPackets packets = ProbePackets(path);
    if (Wanted(o, recipe.Name + " clean")) Print(Judge(o, recipe.Name + " clean", packets, path, dir), packets.Total());
    if (!recipe.Large) {
        for (const TDamageCase& d : DamageCases()) {
            const std::string name = recipe.Name + " " + d.Name;
            if (!Wanted(o, name)) continue;
            const std::string damaged = dir.File("damaged.avi");
            WriteWholeFile(damaged, d.Apply(bytes));
            // The joined file holds the clean file twice, so its reference is the clean packets
            // twice over.
            const TPackets original = d.Name == "joined" ? Concatenated(packets, packets) : packets;
            // Only header-zeroed+reference passes the clean file as --reference.
            Print(Judge(o, name, original, damaged, dir, d.WithReference ? path : std::string()), original.Total());
            fs::remove(damaged);
        }
    }
    fs::remove(path);
}

int Usage() {
    std::fprintf(stderr, "usage: ravelin-judge-repair --cli RAVELIN_CLI --plugin CALDRITH [--large] [--only TEXT]\n");
    return 2;
}
} // namespace

// Returns 0 after the table, whatever the cases found; only bad arguments give 2.
int main(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--large")
            o.Large = true;
        else if ((a == "--cli" || a == "--plugin" || a == "--only") && i + 1 < argc)
            (a == "--cli" ? o.Cli : a == "--plugin" ? o.Plugin : o.Only) = argv[++i];
        else
            return Usage();
    }
    // --cli and --plugin are both required; an unknown option or one missing its value also prints
    // the usage.
    if (o.Cli.empty() || o.Plugin.empty()) return Usage();
    // Missing tools are only reported here, and the run goes on without stopping.
    for (const char* program : {"ffprobe", "ffmpeg", "gst-launch-1.0", "mkvmerge"})
        if (!MissingPrograms(program).empty()) std::fprintf(stderr, "judge-repair: %s is not installed\n", program);

    std::printf("%-51s %-9s %13s %13s %5s %5s %4s %4s %7s %7s\n", "case", "repair", "packets-in", "packets-out",
                "dec-i", "dec-o", "valE", "valW", "gst i/o", "mkv i/o");
    TTempDir dir;
    for (const TWriterRecipe& recipe : WriterRecipes()) {
        // Large recipes run only with --large; the killed recipes below do not depend on it.
        if (recipe.Large && !o.Large) continue;
        if (const std::string missing = MissingWriter(recipe); !missing.empty()) {
            std::printf("%-51s skipped: %s\n", recipe.Name.c_str(), missing.c_str());
            continue;
        }
        // A throw while writing, reading or damaging ends this recipe with a failed line, and the
        // loop moves on to the next recipe.
        try {
            JudgeWriterFile(o, recipe, dir);
        } catch (const std::exception& e) {
            std::printf("%-51s failed: %s\n", recipe.Name.c_str(), e.what());
        }
    }
    // Killed recipes are filtered by their bare name, with no " clean" suffix.
    for (const TKilledRecipe& recipe : KilledRecipes()) {
        if (!Wanted(o, recipe.Name)) continue;
        if (const std::string missing = MissingWriter(recipe); !missing.empty()) {
            std::printf("%-51s skipped: %s\n", recipe.Name.c_str(), missing.c_str());
            continue;
        }
        try {
            // No undamaged file exists: what the input as it is holds is the measure.
            const std::string path = MakeKilledFile(dir, recipe);
            // The killed file's own packets are the reference, so packets-in counts all of them.
            const TPackets packets = ProbePackets(path);
            Print(Judge(o, recipe.Name, packets, path, dir), packets.Total());
        } catch (const std::exception& e) {
            std::printf("%-51s failed: %s\n", recipe.Name.c_str(), e.what());
        }
    }
    std::printf(
        "\n%d case(s): %d copies lose packets the input keeps, %d decode with more errors than the input, "
        "%d fail validate with an Error; %d of %d clean files are changed\n",
        Tally.Cases, Tally.Loses, Tally.MoreDecodeErrors, Tally.ValidateErrors, Tally.CleanChanged, Tally.Clean);
    return 0;
}
