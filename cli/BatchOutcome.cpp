/*
 * Turns what one child validate run printed, and how it ended, into the verdict in a
 * TBatchOutcome. Conclude parses Out into Json only for the three exit codes validate uses, and
 * only when the object has a findings array and integer errors and warnings. Anything else marks
 * the file Unreadable, using the child's trimmed error text when there is any. Release drops the
 * buffers once the outcome has been printed.
 */
#include "cli/BatchOutcome.h"

#include "cli/Commands.h"
#include "validation/MediaValidatorControlInterface.h"

#include <cstring>
#include <string_view>
#include <sys/wait.h>

namespace {

// Trims trailing whitespace only; leading text is kept.
std::string Trimmed(const std::string& text) {
    const size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool IsFindingsObject(const rapidjson::Document& json) {
    if (!json.IsObject()) return false;
    const auto findings = json.FindMember("findings");
    const auto errors = json.FindMember("errors");
    const auto warnings = json.FindMember("warnings");
    return findings != json.MemberEnd() && findings->value.IsArray() && errors != json.MemberEnd() &&
           errors->value.IsInt() && warnings != json.MemberEnd() && warnings->value.IsInt();
}

// Whether the plug-in said that it could not read the whole file.
bool NotReadCompletely(const rapidjson::Document& json) {
    for (const auto& finding : json["findings"].GetArray()) {
        if (!finding.IsObject()) continue;
        const auto message = finding.FindMember("message");
        if (message != finding.MemberEnd() && message->value.IsString() &&
            std::string_view(message->value.GetString(), message->value.GetStringLength()) ==
                MV_MESSAGE_NOT_READ_COMPLETELY)
            return true;
    }
    return false;
}

} // namespace

void TBatchOutcome::Conclude(int waitStatus) {
    Done = true;
    // A child killed by a signal, such as a crashing plug-in, leaves no usable output, so the
    // reason names the signal.
    if (WIFSIGNALED(waitStatus)) {
        const int sig = WTERMSIG(waitStatus);
        Unreadable = "validation stopped by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
        return;
    }
    // Uses -1 when the child neither exited nor was signaled; -1 matches no exit code, so the file
    // falls through to Unreadable.
    const int code = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    const std::string err = Trimmed(Err);
    // ExitUsage with a valid findings object means one of two things: a partial read, or a report
    // that failed to write.
    if ((code == ExitOk || code == ExitFailed || code == ExitUsage) && !Json.Parse(Out.c_str()).HasParseError() &&
        IsFindingsObject(Json)) {
        // Findings over part of the file: it was not validated.
        if (code == ExitUsage && NotReadCompletely(Json)) {
            Unreadable = "the file could not be read completely (out of memory)";
            return;
        }
        // Both fields were checked as integers by IsFindingsObject, so GetInt is safe to call
        // here.
        Errors = Json["errors"].GetInt();
        Warnings = Json["warnings"].GetInt();
        // The findings are all there; only the report could not be written.
        if (code == ExitUsage) Problem = err.empty() ? "the XML report could not be written" : err;
        return;
    }
    Unreadable = err.empty() ? "validation ended with exit status " + std::to_string(code) : err;
}

std::string TBatchOutcome::JsonLine() const { return Trimmed(Out); }

void TBatchOutcome::Release() {
    // Swapping with empty objects frees their capacity, which clear would keep.
    std::string().swap(Out);
    std::string().swap(Err);
    rapidjson::Document().Swap(Json);
}
