/*
 * Helpers the commands use to put their arguments on a CLI11 command line. Each check is a CLI11
 * validator whose function returns an empty string to accept a value, or a message to refuse it.
 * The number and format options store their values through callbacks that hold the caller's
 * variable by reference, so that variable must outlive the parsing.
 */
#include "cli/CommandLine.h"

#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "hex/HexViewUtils.h"

#include <algorithm>

int UsageError(const std::string& where, const std::string& what) {
    std::fprintf(ErrorStream(), "%s: %s. Run with --help for more information.\n", where.c_str(), what.c_str());
    return ExitUsage;
}

// Built once, on the first call, and shared by every option that checks with it; its description
// is empty.
const CLI::Validator& NonEmpty() {
    static const CLI::Validator validator(
        [](std::string& text) { return text.empty() ? std::string("must not be empty") : std::string(); }, "");
    return validator;
}

CLI::Option* AddFileArgument(CLI::App& command, std::string& fileName) {
    return command.add_option("FILE", fileName, "the file to read")->required()->type_name("");
}

CLI::Option* AddNumberOption(CLI::App& command, const std::string& name, int64_t& value, int64_t min, int64_t max,
                             const std::string& description) {
    // Runs as the option's check, before store. For example, with min 1 and max 1024, "0x10"
    // passes as 16, while "0" gives "0 is not from 1 to 1024".
    const auto inRange = [min, max](std::string& text) -> std::string {
        int64_t v = 0;
        if (!ParseDumpNumber(text, v)) return "not a decimal or 0x-hex number: " + text;
        if (v < min || v > max) return text + " is not from " + std::to_string(min) + " to " + std::to_string(max);
        return {};
    };
    // When the option is given more than once, only the last value is parsed into value.
    const auto store = [&value](const CLI::results_t& results) { return ParseDumpNumber(results.back(), value); };
    return command.add_option(name, store, description)->type_name("N")->check(CLI::Validator(inRange, ""));
}

CLI::Option* AddFormatOption(CLI::App& command, std::string& format, const std::vector<std::string>& names,
                             const std::string& description) {
    std::string choices, spoken;
    // Three names a, b and c give "a|b|c" for the help and "a, b or c" for the message; two give
    // "text|json" and "text or json".
    for (size_t i = 0; i < names.size(); ++i) {
        choices += (i == 0 ? "" : "|") + names[i];
        spoken += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    // Holds its own copy of names, so the check does not rely on the caller's vector still
    // existing during parsing.
    const auto known = [names, spoken](std::string& text) -> std::string {
        return std::find(names.begin(), names.end(), text) != names.end() ? std::string() : text + " is not " + spoken;
    };
    const auto store = [&format](const CLI::results_t& results) {
        format = results.back();
        return true;
    };
    return command.add_option("--format", store, description)->type_name(choices)->check(CLI::Validator(known, ""));
}
