// ravelin-cli repair: a repaired copy of a damaged file, and the changes it made.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "platform/SameFile.h"
#include "repair/Repair.h"

#include <memory>

int RunRepair(const TRepairArgs& args, std::FILE* out, std::FILE* err) {
    if (!args.Output.empty() && SameFile(args.Input, args.Output)) {
        std::fprintf(err, "ravelin-cli: will not write the repaired copy over its input: %s\n", args.Output.c_str());
        return ExitUsage;
    }
    TRepairOptions options;
    options.DryRun = args.DryRun;
    options.Split = args.Split;
    const TRepairResult result = RepairFile(args.Input, args.Output, options);
    switch (result.Outcome) {
    case TRepairOutcome::NothingToRepair: std::fputs("Nothing to repair.\n", out); return ExitOk;
    case TRepairOutcome::Repaired: break;
    case TRepairOutcome::CannotRepair:
        std::fprintf(err, "ravelin-cli: %s\n", result.Message.c_str());
        return ExitFailed;
    case TRepairOutcome::InputError:
    case TRepairOutcome::OutputError:
    case TRepairOutcome::Stopped: std::fprintf(err, "ravelin-cli: %s\n", result.Message.c_str()); return ExitUsage;
    }
    for (const TRepairChange& change : result.Changes) std::fprintf(out, "%s\n", change.Line().c_str());
    for (const TRepairChange& note : result.Notes) std::fprintf(out, "%s\n", note.Line().c_str());
    const std::string counts = std::to_string(CountChanges(result.Changes)) + " change(s), " +
                               std::to_string(result.GuessedKeyFrames) + " key frame(s) guessed";
    if (args.DryRun)
        std::fprintf(out, "Dry run: %s; would write %lld bytes.\n", counts.c_str(),
                     static_cast<long long>(result.OutputSize));
    else
        std::fprintf(out, "Repaired: %s; wrote %s (%lld bytes).\n", counts.c_str(), args.Output.c_str(),
                     static_cast<long long>(result.OutputSize));
    return ExitOk;
}

TCommandLineEntry RegisterRepair(CLI::App& app) {
    auto args = std::make_shared<TRepairArgs>();
    CLI::App* const command = app.add_subcommand(
        "repair",
        "write a repaired copy of the damaged file IN to OUT and list each change\n(IN is never changed; OUT "
        "appears only once it is complete); --dry-run\nlists the changes and writes nothing");
    command->add_option("IN", args->Input, "the file to repair")->required()->type_name("")->check(NonEmpty());
    CLI::Option* const output =
        command->add_option("-o", args->Output, "write the repaired copy to OUT")->type_name("OUT")->check(NonEmpty());
    command->add_flag("--dry-run", args->DryRun, "list the changes, write nothing");
    command->add_flag("--split", args->Split,
                      "write each further recording whose streams differ from the first to OUT-2, OUT-3, ...");
    command->footer(
        "Exit status: 0 repaired or nothing to repair, 1 the file cannot be repaired, 2 IN cannot be "
        "read,\nOUT cannot be written or is IN, or a usage error.");
    // The change lines name chunk ids as the file has them, and OUT as it was typed.
    return {command, [args, output](std::FILE* out) {
                if (output->count() == 0 && !args->DryRun) return UsageError("ravelin-cli repair", "-o is required");
                return RunRepair(*args, out, ErrorStream());
            }};
}
