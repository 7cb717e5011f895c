// ravelin-cli streams: every stream's frames, seconds or groups of pictures, and their summary.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "cli/WholeOutput.h"
#include "model/AVIReader.h"
#include "presentation/StreamFormats.h"
#include "presentation/StructureExport.h"

#include <memory>
#include <new>

namespace {
// Per empty means rows per frame; otherwise it holds one of the names that --per admits.
struct TStreamsArgs {
    std::string FileName;
    std::string Format = "text"; // a row of StreamsFormats()
    std::string Per;             // empty: per frame
};

// Every argument check comes before any loading: the format name, the --per name, and whether the
// format takes --per at all.
int RunStreams(const TStreamsArgs& args, std::FILE* out, std::FILE* err) {
    const TStreamsFormat* format = FindStreamsFormat(args.Format);
    TStreamsPer per = TStreamsPer::Frame;
    // Both names are already limited by their options, so this exit prints nothing.
    if (format == nullptr || (!args.Per.empty() && !ParseStreamsPer(args.Per, per))) return ExitUsage;
    if (!args.Per.empty() && !format->TakesPer)
        return UsageError("ravelin-cli streams", "--per needs --format json or csv (the text is the summary)");
    if (!CheckLoadable(args.FileName, err)) return ExitFailed;
    try {
        TAVIReader reader;
        const bool loaded = reader.LoadFile(args.FileName) == S_OK;
        if (ReportUnfinishedLoad("streams", reader, args.FileName, err)) return ExitFailed;
        if (!loaded) {
            // Gone or changed between the check and the load.
            std::fputs("Invalid AVI file.\n", err);
            return ExitFailed;
        }
        // The tables take memory of their own: they are made whole before any of them is printed, so
        // that memory running out prints nothing.
        const TStreamsData data = BuildStreams(reader);
        // The output is collected whole and delivered only after Write returns. A failure inside
        // Write therefore leaves nothing half-printed on out.
        TWholeOutput whole;
        format->Write(whole.Stream(), whole.Fd(), {args.FileName, reader.Stream->Size(), data}, per);
        whole.Deliver(out);
    } catch (const EExportWrite& e) {
        std::fprintf(err, "ravelin-cli: cannot write the streams: %s\n", e.what());
        return ExitFailed;
    } catch (const std::bad_alloc&) {
        PrintNotReadCompletely("streams", args.FileName, err);
        return ExitFailed;
    }
    return ExitOk;
}
} // namespace

// --per is limited to frame, second and gop here, and RunStreams refuses it for formats whose
// TakesPer is false.
TCommandLineEntry RegisterStreams(CLI::App& app) {
    auto args = std::make_shared<TStreamsArgs>();
    CLI::App* const command =
        app.add_subcommand("streams",
                           "print each stream's summary (frames, key frames, GOP lengths, bitrate,\nlargest chunk, "
                           "duration, interleave); json and csv: its frames,\nseconds or GOPs for programs");
    AddFileArgument(*command, args->FileName);
    AddFormatOption(*command, args->Format, FormatNames(StreamsFormats()),
                    "text (the default): the summary; json: one JSON document with the\nsummary and the rows; csv: "
                    "the rows");
    command->add_option("--per", args->Per, "the rows of json and csv: frame (the default), second or gop")
        ->type_name("frame|second|gop")
        ->check(CLI::IsMember({"frame", "second", "gop"}));
    return {command, [args](std::FILE* out) { return RunStreams(*args, out, ErrorStream()); }};
}
