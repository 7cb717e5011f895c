// ravelin-cli export: the structure export of a file, to standard output or into a file.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "cli/WholeOutput.h"
#include "model/AVIReader.h"
#include "platform/FileStream.h"
#include "platform/SameFile.h"
#include "presentation/ExportFormats.h"
#include "presentation/StructureExport.h"
#include "validation/MediaValidatorControlInterface.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>

int RunExport(const TExportArgs& args, std::FILE* out, std::FILE* err) {
    const std::string& fileName = args.FileName;
    const std::string& target = args.Target;
    const bool haveTarget = !target.empty();
    if (!CheckLoadable(fileName, err)) return ExitFailed;
    if (haveTarget && SameFile(fileName, target)) {
        std::fprintf(err, "ravelin-cli: will not replace the file being exported: %s\n", target.c_str());
        return ExitUsage;
    }
    const TExportFormat* format = FindExportFormat(args.Format);
    if (format == nullptr) return ExitUsage; // the option lets no other name through
    TAVIReader reader;
    // Some documents carry the reports of the load; the text export has no place for them.
    std::vector<TReport> reports;
    if (format->CarriesReports)
        reader.ReportSink = [&reports](const TReport& report) {
            reports.push_back(report);
            return 0;
        };
    const bool loaded = reader.LoadFile(fileName) == S_OK;
    // Nothing is written then: with -o the old OUT stays as it was.
    if (ReportUnfinishedLoad("export", reader, fileName, err)) return ExitFailed;
    if (!loaded) {
        // Gone or changed between the check and the load.
        std::fputs("Invalid AVI file.\n", err);
        return ExitFailed;
    }
    const TExportSource source{fileName, reader, reports, ReportTypeToStr};
    try {
        if (haveTarget) {
            ExportToFile(*format, target, source);
        } else {
            std::fflush(out);
            if (fileno(out) >= 0 || format->EscapesControls)
                format->Write(OutputFd(out), source);
            else {
                // The escaping stream of a terminal has no descriptor to write the export to: it is
                // made whole first and then passed through the stream.
                TWholeOutput whole;
                format->Write(whole.Fd(), source);
                whole.Deliver(out);
            }
        }
    } catch (const EExportWrite& e) {
        if (haveTarget)
            std::fprintf(err, "ravelin-cli: %s\n", e.what());
        else
            std::fprintf(err, "ravelin-cli: cannot write the export: %s\n", e.what());
        return ExitFailed;
    } catch (const std::bad_alloc&) {
        // The walk past a complete load: as a load that ran out of memory, though with -o the old OUT
        // stays and on standard output what was written stays written.
        PrintNotReadCompletely("export", fileName, err);
        return ExitFailed;
    } catch (const std::exception& e) {
        std::fprintf(err, "ravelin-cli: export failed: %s\n", e.what());
        return ExitFailed;
    }
    return ExitOk;
}

TCommandLineEntry RegisterExport(CLI::App& app) {
    auto args = std::make_shared<TExportArgs>();
    CLI::App* const command =
        app.add_subcommand("export",
                           "write the structure export of FILE (CR LF lines) to standard output, or\nto OUT, which is "
                           "replaced only once the export is complete");
    AddFileArgument(*command, args->FileName);
    command->add_option("-o", args->Target, "write the export to OUT")->type_name("OUT")->check(NonEmpty());
    AddFormatOption(*command, args->Format, FormatNames(ExportFormats()),
                    "text (the default); json: one JSON document; csv: a row per chunk\nand index entry");
    return {command, [args](std::FILE* out) { return RunExport(*args, out, ErrorStream()); }};
}
