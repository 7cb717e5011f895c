#pragma once
// The structure export: a framed header, the file's name and size, then every structure line
// indented by depth, nothing cut, CR LF line ends. Written through a fixed buffer, so memory stays
// the same whatever the number of lines.

#include "model/AVIReader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Lines 4 and 5 of the frame.
inline constexpr std::string_view ExportCreditLine = "Ravelin AVI structure export";
inline constexpr std::string_view ExportWebAddress = "https://ravelin.example";

// Raised when the export cannot be written; what() gives the reason (the system's error text).
class EExportWrite : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised when the caller's stop flag cuts an export short; nothing is left of it.
class EExportStopped : public std::runtime_error {
public:
    EExportStopped() : std::runtime_error("export stopped") {}
};

// Writes export lines to an open file descriptor that it does not own.
class TStructureExportWriter {
public:
    explicit TStructureExportWriter(int fd);
    TStructureExportWriter(const TStructureExportWriter&) = delete;
    TStructureExportWriter& operator=(const TStructureExportWriter&) = delete;

    // Lines 1 to 14: the frame, FileName, FileSize and the title of the structure.
    void WriteHeader(std::string_view fileName, int64_t fileSize);
    // The line procedure of the export: six blanks per depth, the text, CR LF. Throws EExportWrite.
    void WriteStructureLine(std::string_view text, int depth);
    // One line as it stands, CR LF added. Throws EExportWrite.
    void WriteLine(std::string_view text);
    // Hands everything buffered to the file. Throws EExportWrite. Lines not flushed are lost.
    void Flush();

private:
    void Append(const char* data, size_t size);
    void Append(std::string_view text) { Append(text.data(), text.size()); }
    void AppendBlanks(size_t count);

    int FFd;
    std::vector<char> FBuffer;
    size_t FUsed = 0;
};

// The frame of lines 1 to 8, each exactly 54 characters.
[[nodiscard]] std::vector<std::string> ExportFrameLines();

// Writes the whole export of the loaded reader to fd; fileName is shown as given. Throws
// EExportWrite when a write fails; exceptions of the walk pass through as well.
// With stop, gives up with EExportStopped once it is raised.
void WriteStructureExport(int fd, std::string_view fileName, const TAVIReader& reader,
                          const std::atomic<bool>* stop = nullptr);

// Hands write a descriptor to fill and puts what it wrote at target through WriteFileAtomically, so
// that a failed export never replaces a good file with half of one: a device or FIFO is written in
// place, a link is followed, a folder is refused. Throws EExportWrite (nothing is left behind then),
// naming target when write fails.
void WriteExportAtomically(const std::string& target, const std::function<void(int fd)>& write);

// The structure export through WriteExportAtomically. Throws EExportWrite, or EExportStopped when
// stop is raised (the target untouched, no temporary file left).
void ExportStructureToFile(const std::string& target, std::string_view fileName, const TAVIReader& reader,
                           const std::atomic<bool>* stop = nullptr);
