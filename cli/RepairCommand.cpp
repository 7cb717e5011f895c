// ravelin-cli repair: a repaired copy of a damaged file, and the changes it made.

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "hex/HexViewUtils.h"
#include "platform/SameFile.h"
#include "repair/Repair.h"

#include <memory>

namespace {
// "START:END" or "START:", each number decimal or 0x hex; END, when given, above START.
std::string ParseRange(const std::string& text, int64_t& start, int64_t& end) {
    // Returns an empty string on success and the message otherwise; start and end are set only on
    // success. For example "0x100:" gives start 256 and end -1, and both "10:10" and "10:5" are
    // refused.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return "not START:END: " + text;
    std::string first = text.substr(0, colon), second = text.substr(colon + 1);
    // An end of -1 stands for a range that reaches the end of IN.
    int64_t s = 0, e = -1;
    if (!ParseDumpNumber(first, s)) return "not a decimal or 0x-hex number: " + first;
    if (!second.empty() && !ParseDumpNumber(second, e)) return "not a decimal or 0x-hex number: " + second;
    if (s < 0 || (e >= 0 && e <= s)) return text + " is no range of bytes (END must lie after START)";
    start = s;
    end = e;
    return {};
}
} // namespace

// The three SameFile checks come before any work, so a refused pair of paths leaves every file
// untouched. An empty Output, as with --dry-run, skips the checks that involve it.
int RunRepair(const TRepairArgs& args, std::FILE* out, std::FILE* err) {
    if (!args.Output.empty() && SameFile(args.Input, args.Output)) {
        std::fprintf(err, "ravelin-cli: will not write the repaired copy over its input: %s\n", args.Output.c_str());
        return ExitUsage;
    }
    if (!args.Reference.empty() && SameFile(args.Input, args.Reference)) {
        std::fprintf(err, "ravelin-cli: will not take the input as its own reference: %s\n", args.Reference.c_str());
        return ExitUsage;
    }
    if (!args.Reference.empty() && !args.Output.empty() && SameFile(args.Reference, args.Output)) {
        std::fprintf(err, "ravelin-cli: will not write the repaired copy over the reference: %s\n",
                     args.Output.c_str());
        return ExitUsage;
    }
    TRepairOptions options;
    options.DryRun = args.DryRun;
    options.Split = args.Split;
    options.Reference = args.Reference;
    options.RangeStart = args.RangeStart;
    options.RangeEnd = args.RangeEnd;
    const TRepairResult result = RepairFile(args.Input, args.Output, options);
    // NothingToRepair exits 0 with one line. CannotRepair exits 1, while trouble with input,
    // output or a stop exits 2. Only Repaired falls through to the listing.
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
    // The changes are printed first and the notes after them, each as one line.
    for (const TRepairChange& change : result.Changes) std::fprintf(out, "%s\n", change.Line().c_str());
    for (const TRepairChange& note : result.Notes) std::fprintf(out, "%s\n", note.Line().c_str());
    const std::string counts = std::to_string(CountChanges(result.Changes)) + " change(s), " +
                               std::to_string(result.GuessedKeyFrames) + " key frame(s) guessed";
    // A dry run reports the size it would have written; a real run names OUT and the size it
    // wrote.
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
    command
        ->add_option("--reference", args->Reference,
                     "when IN's header list is gone, take it from GOOD, a healthy recording of the same\n"
                     "camera or writer (only when IN's chunks prove it fits)")
        ->type_name("GOOD")
        ->check(NonEmpty());
    // CLI11 calls this with the values given; the last one is parsed straight into args. A false
    // return marks the option as failed.
    const auto range = [args](const CLI::results_t& results) {
        return ParseRange(results.back(), args->RangeStart, args->RangeEnd).empty();
    };
    // Parses into locals only, so the validator reports ParseRange's own message without touching
    // args.
    const auto rangeCheck = [](std::string& text) -> std::string {
        int64_t s = 0, e = 0;
        return ParseRange(text, s, e);
    };
    command
        ->add_option("--range", range,
                     "repair bytes START to END of IN (END left out: to its end), a recording\n"
                     "inside a larger file or a disk image; decimal or 0x hex")
        ->type_name("START:END")
        ->check(CLI::Validator(rangeCheck, ""));
    command->footer(
        "Exit status: 0 repaired or nothing to repair, 1 the file cannot be repaired, 2 IN cannot be "
        "read,\nOUT cannot be written or is IN, or a usage error.");
    // The changes name no file content, so they go to standard output as they are.
    return {command, [args, output](std::FILE*) {
                // -o can only be required at run time, since it depends on whether --dry-run was
                // given. count() is zero when -o was not given.
                if (output->count() == 0 && !args->DryRun) return UsageError("ravelin-cli repair", "-o is required");
                return RunRepair(*args, stdout, stderr);
            }};
}
