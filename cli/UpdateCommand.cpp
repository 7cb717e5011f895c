// ravelin-cli --version and check-update: the version record and the update check of the window,
// for scripts.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "platform/ExePath.h"
#include "update/VersionInfo.h"
#include "update/net/UpdateCheck.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QUrl>

#include <memory>

namespace {
// The part after the last '/', or the whole path when there is none; "/usr/bin/x" gives "x".
std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// In StrictMode, malformed text gives an invalid QUrl instead of a corrected one.
QUrl WebSiteBaseFromArgument(const std::string& base) { return QUrl(QString::fromStdString(base), QUrl::StrictMode); }
} // namespace

// Reads the version record of this executable's own file; any exception from reading it becomes
// exit 1.
int RunVersion(std::FILE* out, std::FILE* err) {
    try {
        const TVersionInfo info(ExecutablePath());
        std::fprintf(out, "ravelin-cli %s\n", VersionToStr(info.FileVersion()).c_str());
        return ExitOk;
    } catch (const std::exception& e) {
        std::fprintf(err, "ravelin-cli: %s\n", e.what());
        return ExitFailed;
    }
}

// An empty string means the base is accepted, the CLI11 validator convention.
std::string CheckWebSiteBaseArgument(const std::string& base) {
    if (IsAcceptedWebSiteBase(WebSiteBaseFromArgument(base))) return {};
    return "the base must be an https:// address (http:// only for a loopback address)";
}

int RunCheckUpdate(const std::string& baseArgument, std::FILE* out) {
    const QUrl base = baseArgument.empty() ? DefaultWebSiteBase() : WebSiteBaseFromArgument(baseArgument);

    // The network code needs an event loop; the command line of this process is not Qt's business.
    static int qtArgc = 1;
    // Static because QCoreApplication keeps referring to argc and argv, which must outlive it.
    static char qtName[] = "ravelin-cli";
    static char* qtArgv[] = {qtName, nullptr};
    std::unique_ptr<QCoreApplication> app;
    // A QCoreApplication is created only when none exists yet; it is destroyed when the command
    // returns.
    if (QCoreApplication::instance() == nullptr) app = std::make_unique<QCoreApplication>(qtArgc, qtArgv);

    const std::string self = ExecutablePath();
    TUpdateCheck check;
    check.SetBaseUrl(base);
    check.SetUserAgent(QString::fromStdString(FileNameOf(self)));
    QEventLoop loop;
    bool answered = false;
    bool needUpdate = false;
    TFileVersion published;
    // The callback records the answer and quits the loop; answered is set inside it.
    check.NeedToQVUpdate(self, [&](bool need, const TFileVersion& version) {
        answered = true;
        needUpdate = need;
        published = version;
        loop.quit();
    });
    // When the answer came before the loop ran, the quit happened with no loop running, so exec
    // would never return; answered skips it.
    if (!answered) loop.exec();
    if (needUpdate)
        std::fprintf(out, "A newer version %s is available.\n", VersionToStr(published).c_str());
    else
        std::fputs("No newer version found.\n", out);
    // Exits 0 whatever the answer; an unreachable site ends as no update found.
    return ExitOk;
}

TCommandLineEntry RegisterCheckUpdate(CLI::App& app) {
    auto base = std::make_shared<std::string>();
    CLI::App* const command =
        app.add_subcommand("check-update",
                           "look up the version published for ravelin-cli on the product web site\n(or at the https:// "
                           "base URL; http:// only for a loopback address) and\nsay whether it is newer than this one");
    // With TakeLast, a repeated --base keeps the last value given.
    command->add_option("--base", *base, "the web site to ask")
        ->type_name("URL")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(CLI::Validator([](std::string& text) { return CheckWebSiteBaseArgument(text); }, ""));
    command->footer("Exit status: 0, also when the site cannot be reached; 2 usage error.");
    // The answer names no file content, so it goes to standard output as it is.
    return {command, [base](std::FILE*) { return RunCheckUpdate(*base, stdout); }};
}
