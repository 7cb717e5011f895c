#include "cli/Commands.h"
#include "platform/SameFile.h"
#include "repair/Repair.h"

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
    const std::string counts = std::to_string(result.Changes.size()) + " change(s), " +
                               std::to_string(result.GuessedKeyFrames) + " key frame(s) guessed";
    if (args.DryRun)
        std::fprintf(out, "Dry run: %s; would write %lld bytes.\n", counts.c_str(),
                     static_cast<long long>(result.OutputSize));
    else
        std::fprintf(out, "Repaired: %s; wrote %s (%lld bytes).\n", counts.c_str(), args.Output.c_str(),
                     static_cast<long long>(result.OutputSize));
    return ExitOk;
}
