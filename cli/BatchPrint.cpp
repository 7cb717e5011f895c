#include "cli/BatchPrint.h"

#include "cli/Commands.h"
#include "validation/ReportXML.h"

#include <cstdint>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

void WriteString(rapidjson::Writer<rapidjson::StringBuffer>& w, const std::string& text) {
    const std::string utf8 = Utf8Text(text);
    w.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
}

} // namespace

TBatchPrinter::TBatchPrinter(const std::vector<std::string>& files, bool json, std::FILE* out, std::FILE* err)
    : FFiles(files), FJson(json), FOut(out), FErr(err), FBar(err) {}

void TBatchPrinter::ShowProgress(size_t done) {
    if (FShown == done) return;
    FShown = done;
    FBar.Show(FFiles.empty() ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(FFiles.size()),
              "  " + std::to_string(done) + "/" + std::to_string(FFiles.size()) + " files");
}

void TBatchPrinter::PrintReady(std::vector<TBatchOutcome>& outcomes, size_t done) {
    bool hidden = false;
    for (; FPrinted < FFiles.size() && outcomes[FPrinted].Done; ++FPrinted) {
        if (!hidden) FBar.Hide();
        hidden = true;
        FShown = SIZE_MAX;
        TBatchOutcome& o = outcomes[FPrinted];
        Print(FFiles[FPrinted], o);
        if (!o.Unreadable.empty())
            ++FUnreadable;
        else if (o.Errors > 0)
            ++FWithErrors;
        else if (o.Warnings > 0)
            ++FWithWarnings;
        else
            ++FClean;
        FProblem = FProblem || !o.Problem.empty();
        o.Release();
    }
    ShowProgress(done);
}

void TBatchPrinter::Print(const std::string& file, const TBatchOutcome& o) {
    if (FJson) {
        if (o.Unreadable.empty()) {
            std::fprintf(FOut, "%s\n", o.JsonLine().c_str());
        } else {
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
            w.StartObject();
            w.Key("file");
            WriteString(w, file);
            w.Key("unreadable");
            WriteString(w, o.Unreadable);
            w.EndObject();
            std::fprintf(FOut, "%s\n", buffer.GetString());
        }
    } else {
        std::fprintf(FOut, "== %s\n", file.c_str());
        if (!o.Unreadable.empty())
            std::fprintf(FOut, "Unreadable: %s\n", o.Unreadable.c_str());
        else
            for (const auto& f : o.Json["findings"].GetArray())
                if (f.IsObject() && f.HasMember("type") && f.HasMember("module") && f.HasMember("message"))
                    std::fprintf(FOut, "%s [%s] %s\n", f["type"].GetString(), f["module"].GetString(),
                                 f["message"].GetString());
    }
    std::fflush(FOut);
    if (!o.Problem.empty()) std::fprintf(FErr, "%s\n", o.Problem.c_str());
}

void TBatchPrinter::PrintSummary() {
    FBar.Hide();
    if (FJson) {
        std::fprintf(FOut,
                     "{\"summary\":{\"files\":%zu,\"clean\":%d,\"warnings\":%d,\"errors\":%d,\"unreadable\":%d}}\n",
                     FFiles.size(), FClean, FWithWarnings, FWithErrors, FUnreadable);
    } else {
        std::fprintf(FOut, "\nChecked %zu file(s): %d clean, %d with warnings, %d with errors, %d unreadable\n",
                     FFiles.size(), FClean, FWithWarnings, FWithErrors, FUnreadable);
    }
    std::fflush(FOut);
}

int TBatchPrinter::ExitStatus() const {
    if (FUnreadable > 0 || FProblem) return ExitUsage;
    return FWithErrors > 0 ? ExitFailed : ExitOk;
}
