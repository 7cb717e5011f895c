/*
 * Reads a published version out of a downloaded update text and compares it with the running one.
 * UpdateFileText caps the body at UpdateFileMaxBytes and cuts it at the first NUL.
 * FindPublishedVersion then consumes CRLF lines from the front until one mentions appName, and
 * parses that line's second ';' field as four '.'-separated integers. ReadPublishedVersion runs
 * this chain inside Guarded with false as its fallback value, and IsNewerVersion compares the
 * result part by part.
 */
#include "update/UpdateFile.h"

#include "platform/ExceptionGuard.h"

#include <charconv>
#include <stdexcept>

namespace {
// Returns the text before the first separator and erases it, plus the separator, from text; "1.2"
// cut at "." returns "1" and leaves "2". With no separator, all of text is returned and text is
// left empty.
std::string CutFront(std::string& text, std::string_view separator) {
    const size_t at = text.find(separator);
    if (at == std::string::npos) {
        std::string piece = std::move(text);
        text.clear();
        return piece;
    }
    std::string piece = text.substr(0, at);
    text.erase(0, at + separator.size());
    return piece;
}

// A whole decimal integer of 32 bits with an optional sign; blanks anywhere make it fail.
int32_t PartToInt(const std::string& piece) {
    std::string_view digits(piece);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Empty, out-of-range or trailing input throws; "12a" stops at 'a'. A second '+' also throws,
    // so only one sign is taken.
    if (digits.empty() || digits.front() == '+' || ec != std::errc() || end != digits.data() + digits.size())
        throw std::invalid_argument("'" + piece + "' is not a valid integer value");
    return value;
}
} // namespace

std::string GetNextLine(std::string& text) { return CutFront(text, "\r\n"); }
std::string GetNextField(std::string& text) { return CutFront(text, ";"); }
std::string GetNextVersionPart(std::string& text) { return CutFront(text, "."); }

std::string UpdateFileText(std::string_view body) {
    body = body.substr(0, UpdateFileMaxBytes);
    return std::string(body.substr(0, body.find('\0')));
}

bool FindPublishedVersion(std::string text, const std::string& appName, TFileVersion& version) {
    for (;;) {
        if (text.empty()) return false;
        std::string line = GetNextLine(text);
        // An empty line ends the search, so lines after a blank line are never examined.
        if (line.empty()) return false;
        // Substring match: appName anywhere in the line, in any field, selects it.
        if (line.find(appName) == std::string::npos) continue;
        GetNextField(line); // the name field is not interpreted
        std::string versionText = GetNextField(line);
        TFileVersion found;
        // A missing part gives an empty piece, which throws, so "1.2" fails.
        found.Major = PartToInt(GetNextVersionPart(versionText));
        found.Minor = PartToInt(GetNextVersionPart(versionText));
        found.Release = PartToInt(GetNextVersionPart(versionText));
        found.Build = PartToInt(GetNextVersionPart(versionText));
        version = found;
        return true;
    }
}

bool ReadPublishedVersion(std::string_view body, const std::string& appName, TFileVersion& version) noexcept {
    return Guarded("GetQVUpdateInternetFile", false,
                   [&] { return FindPublishedVersion(UpdateFileText(body), appName, version); });
}

bool IsNewerVersion(const TFileVersion& published, const TFileVersion& current) {
    if (published.Major != current.Major) return published.Major > current.Major;
    if (published.Minor != current.Minor) return published.Minor > current.Minor;
    if (published.Release != current.Release) return published.Release > current.Release;
    // Equal versions are not newer.
    return published.Build > current.Build;
}
