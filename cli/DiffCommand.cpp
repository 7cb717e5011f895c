// ravelin-cli diff: two files compared by structure (and, with --data, by payload).

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "compare/DiffFormats.h"
#include "model/AVIReader.h"
#include "validation/MediaValidatorControlInterface.h"

#include <memory>
#include <thread>

namespace {

// Filled in by the options of RegisterDiff at parse time. Format is "text" or "json". Data turns
// on the byte-by-byte payload comparison after the structural one.
struct TDiffArgs {
    std::string FileA;
    std::string FileB;
    std::string Format = "text";
    bool Fields = false;
    bool Data = false;
};

// Loads fileName; false, with the reason on err, when it cannot be read as an AVI file.
bool LoadForDiff(TAVIReader& reader, const std::string& fileName, std::string& why) {
    if (!FileExists(fileName)) {
        why = "File not found.";
        return false;
    }
    if (!IsAVIFile(fileName) || reader.LoadFile(fileName) != S_OK) {
        why = "Invalid AVI file.";
        return false;
    }
    if (reader.Incomplete) {
        why = "the file could not be read completely (out of memory).";
        return false;
    }
    return true;
}

// Both files are loaded before anything is compared. Every load that fails prints its own reason,
// so a run where both fail prints two lines before the usage exit. After that the structure is
// compared, then the payloads with --data, and the result is written in the chosen format.
int RunDiff(const TDiffArgs& args, std::FILE* out, std::FILE* err) {
    TAVIReader readerA, readerB;
    std::string whyA, whyB;
    // Written only by the loading thread, and read only after the join below.
    bool loadedB = false;
    // The two loads are independent: B on a thread of its own while A loads here.
    std::thread loadB([&] { loadedB = LoadForDiff(readerB, args.FileB, whyB); });
    const bool loadedA = LoadForDiff(readerA, args.FileA, whyA);
    // The join must come before loadedB, whyB or readerB is read; reading them earlier would race
    // with the thread that fills them.
    loadB.join();
    if (!loadedA) std::fprintf(err, "ravelin-cli diff: %s: %s\n", args.FileA.c_str(), whyA.c_str());
    if (!loadedB) std::fprintf(err, "ravelin-cli diff: %s: %s\n", args.FileB.c_str(), whyB.c_str());
    if (!loadedA || !loadedB) return ExitUsage;

    // Reached only when both loads succeeded, so both readers hold a loaded file.
    TDiffResult result = CompareStructure(*readerA.RootChunk, *readerB.RootChunk);
    if (args.Data) {
        std::string error;
        if (!ComparePayloads(result, args.FileA, args.FileB, error)) {
            std::fprintf(err, "ravelin-cli diff: %s\n", error.c_str());
            return ExitUsage;
        }
    }
    const TDiffSource source{args.FileA, args.FileB, readerA.Stream->Size(), readerB.Stream->Size(),
                             &result,    args.Fields};
    // Any Format other than "json" takes the text writer; the option lets through only text and
    // json.
    const bool written = args.Format == "json" ? WriteDiffJson(out, source) : WriteDiffText(out, source);
    if (!written) {
        std::fputs("ravelin-cli diff: cannot write the comparison\n", err);
        return ExitUsage;
    }
    // A readable pair exits 0 when equal and 1 when different; exit 2 is kept for the load,
    // payload and write failures above.
    return result.Equal() ? ExitOk : ExitFailed;
}

} // namespace

// args is shared by the option bindings and the run lambda, so the values parsed into it are the
// ones RunDiff sees when the command runs.
TCommandLineEntry RegisterDiff(CLI::App& app) {
    auto args = std::make_shared<TDiffArgs>();
    CLI::App* const command = app.add_subcommand(
        "diff",
        "compare A and B by structure: chunks only in one, moved or changed\n(size, header fields, index "
        "entries); exit 0 equal, 1 different, 2 error");
    command->add_option("A", args->FileA, "the first file")->required()->type_name("")->check(NonEmpty());
    command->add_option("B", args->FileB, "the second file")->required()->type_name("")->check(NonEmpty());
    AddFormatOption(*command, args->Format, {"text", "json"},
                    "text (the default) or json: one JSON document with every field and\nentry that differs");
    command->add_flag("--fields", args->Fields, "list under each changed chunk its differing fields and index entries");
    command->add_flag("--data", args->Data, "also compare the payloads of partner data chunks byte for byte");
    command->footer(
        "Exit status: 0 equal in structure (and in data with --data), 1 different, 2 A or B cannot be\n"
        "read, or a usage error.");
    return {command, [args](std::FILE* out) { return RunDiff(*args, out, ErrorStream()); }};
}
