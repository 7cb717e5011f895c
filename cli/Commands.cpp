#include "cli/Commands.h"

#include "cli/CommandLine.h"
#include "cli/TerminalText.h"
#include "cli/WholeOutput.h"
#include "model/AVIReader.h"
#include "presentation/ReportFormats.h"
#include "presentation/StructureExport.h"
#include "validation/MediaValidatorControlInterface.h"

#include <exception>
#include <memory>
#include <new>
#include <unistd.h>

bool CheckLoadable(const std::string& fileName, std::FILE* err) {
    if (!FileExists(fileName)) {
        std::fputs("File not found.\n", err);
        return false;
    }
    if (!IsAVIFile(fileName)) {
        std::fputs("Invalid AVI file.\n", err);
        return false;
    }
    return true;
}

int OutputFd(std::FILE* out) {
    const int fd = fileno(out);
    return fd >= 0 ? fd : STDOUT_FILENO;
}

void PrintNotReadCompletely(const char* command, const std::string& fileName, std::FILE* err) {
    std::fprintf(err, "ravelin-cli %s: %s: the file could not be read completely (out of memory).\n", command,
                 fileName.c_str());
}

bool ReportUnfinishedLoad(const char* command, const TAVIReader& reader, const std::string& fileName, std::FILE* err) {
    if (!reader.Incomplete) return false;
    PrintNotReadCompletely(command, fileName, err);
    return true;
}

int RunReports(const TReportsArgs& args, std::FILE* out, std::FILE* err) {
    const std::string& fileName = args.FileName;
    if (!CheckLoadable(fileName, err)) return ExitFailed;
    const TReportFormat* format = FindReportFormat(args.Format);
    if (format == nullptr) return ExitUsage; // the option lets no other name through
    try {
        // The list is made whole before any of it is printed: a load that stops half-way (memory ran
        // out) prints nothing.
        TWholeOutput whole;
        // The file model numbers its report types as the validation contract does.
        const auto writer = format->Open(whole.Stream(), whole.Fd(), ReportTypeToStr);
        TAVIReader reader;
        // A report that cannot be written ends the load: the exception stops at the reader's guard,
        // so it is kept here and raised again once the load is over.
        std::exception_ptr failure;
        reader.ReportSink = [&writer, &failure](const TReport& report) {
            if (failure) return 0;
            try {
                writer->Add(report);
            } catch (...) {
                failure = std::current_exception();
            }
            return 0;
        };
        const bool loaded = reader.LoadFile(fileName) == S_OK;
        if (failure) std::rethrow_exception(failure);
        if (ReportUnfinishedLoad("reports", reader, fileName, err)) return ExitFailed;
        if (!loaded) {
            // Gone or changed between the check and the load.
            std::fputs("Invalid AVI file.\n", err);
            return ExitFailed;
        }
        writer->Finish();
        whole.Deliver(out);
    } catch (const EExportWrite& e) {
        std::fprintf(err, "ravelin-cli: cannot write the reports: %s\n", e.what());
        return ExitFailed;
    } catch (const std::bad_alloc&) {
        PrintNotReadCompletely("reports", fileName, err);
        return ExitFailed;
    }
    return ExitOk;
}

TCommandLineEntry RegisterReports(CLI::App& app) {
    auto args = std::make_shared<TReportsArgs>();
    CLI::App* const command = app.add_subcommand("reports",
                                                 "load FILE and print every report of the file model, "
                                                 "one per line:\n<code> <Type>: <message>");
    AddFileArgument(*command, args->FileName);
    AddFormatOption(*command, args->Format, FormatNames(ReportFormats()));
    return {command, [args](std::FILE* out) { return RunReports(*args, out, ErrorStream()); }};
}
