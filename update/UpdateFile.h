#pragma once
// The published update file ("/download/ver.txt"): one line per application,
// "<file name>;<major>.<minor>.<release>.<build>[;...]", CR LF between lines.

#include "update/VersionInfo.h"

#include <cstddef>
#include <string>
#include <string_view>

// Only this much of the file is read; a line further on is not found.
inline constexpr size_t UpdateFileMaxBytes = 10240;

// The shared cutting rule: the piece is the text before the first separator, or the whole text when
// there is none; the piece and the separator are removed from the front of text.
std::string GetNextLine(std::string& text);        // separator CR LF; a lone LF is part of the line
std::string GetNextField(std::string& text);       // separator ";"
std::string GetNextVersionPart(std::string& text); // separator "."

// The bytes received as the reader sees them: at most the first UpdateFileMaxBytes, up to the
// first NUL.
[[nodiscard]] std::string UpdateFileText(std::string_view body);

// Finds the first line that holds appName (case-sensitive, anywhere in the line) before the first
// empty line and reads the version of its second field. Returns false when there is no such line;
// raises std::invalid_argument when a version part is missing or not a decimal integer.
[[nodiscard]] bool FindPublishedVersion(std::string text, const std::string& appName, TFileVersion& version);

// UpdateFileText, then FindPublishedVersion, under the guard of GetQVUpdateInternetFile: a bad
// version part writes its guard line and gives false.
[[nodiscard]] bool ReadPublishedVersion(std::string_view body, const std::string& appName,
                                        TFileVersion& version) noexcept;

// True exactly when published is greater at the first part where the two differ.
[[nodiscard]] bool IsNewerVersion(const TFileVersion& published, const TFileVersion& current);
