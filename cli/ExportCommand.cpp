// ravelin-cli export: the structure export of a file, to standard output or into a file.

#include "cli/Commands.h"
#include "model/AVIReader.h"
#include "presentation/JsonExport.h"
#include "presentation/StructureExport.h"
#include "validation/MediaValidatorControlInterface.h"

int RunExport(const TExportArgs& args, std::FILE* out, std::FILE* err) {
    const std::string& fileName = args.FileName;
    const std::string& target = args.Target;
    const bool haveTarget = !target.empty();
    if (!CheckLoadable(fileName, err)) return ExitFailed;
    if (haveTarget && SameFile(fileName, target)) {
        std::fprintf(err, "ravelin-cli: will not replace the file being exported: %s\n", target.c_str());
        return ExitUsage;
    }
    const bool json = args.Format == TOutputFormat::Json;
    TAVIReader reader;
    // The document carries the reports of the load; the text export has no place for them.
    std::vector<TJsonReport> reports;
    if (json)
        reader.ReportFunction = [&reports](int32_t, int32_t reportType, const char* message, int32_t code) {
            reports.push_back({code, ReportTypeToStr(reportType), message});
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
    try {
        if (haveTarget) {
            if (json)
                ExportJsonToFile(target, fileName, reader, reports);
            else
                ExportStructureToFile(target, fileName, reader);
        } else {
            std::fflush(out);
            if (json)
                WriteJsonExport(fileno(out), fileName, reader, reports);
            else
                WriteStructureExport(fileno(out), fileName, reader);
        }
    } catch (const EExportWrite& e) {
        if (haveTarget)
            std::fprintf(err, "ravelin-cli: %s\n", e.what());
        else
            std::fprintf(err, "ravelin-cli: cannot write the export: %s\n", e.what());
        return ExitFailed;
    } catch (const std::exception& e) {
        std::fprintf(err, "ravelin-cli: export failed: %s\n", e.what());
        return ExitFailed;
    }
    return ExitOk;
}
