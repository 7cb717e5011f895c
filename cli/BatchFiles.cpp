/*
 * Expands the paths given to a batch validate into the files to run, and picks an XML report path
 * for each. FilesToValidate keeps the given order and replaces each folder with the files
 * FilesUnder finds beneath it, filtered by IsVideoFileName. ReportPathsIn names the reports
 * through XmlNameFor, sharing one set of used names across all files so that equal stems still get
 * distinct reports. It then refuses the whole batch if any report path is one of the inputs.
 */
#include "cli/BatchFiles.h"

#include "platform/SameFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> FilesUnder(const std::string& folder, std::FILE* err) {
    std::vector<std::string> found;
    std::error_code ec;
    // Subfolders that cannot be opened are skipped instead of ending the walk. Any other error on
    // opening or stepping stops the loop and leaves ec set for the message below, keeping what was
    // already found.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        // If the type check itself fails, is_directory returns false, so the entry is judged by
        // its name alone.
        if (it->is_directory(typeError) || !IsVideoFileName(it->path().string())) continue;
        found.push_back(it->path().string());
    }
    if (ec) std::fprintf(err, "ravelin-cli: cannot read the folder %s: %s\n", folder.c_str(), ec.message().c_str());
    // Sorting the full path strings makes the order independent of the order the directory lists
    // its entries in.
    std::sort(found.begin(), found.end());
    return found;
}

std::string XmlNameFor(const std::string& file, std::set<std::string>& used) {
    std::string stem = fs::path(file).stem().string();
    // Gives a path with an empty stem a usable report name.
    if (stem.empty()) stem = "report";
    std::string name = stem + ".xml";
    // Example: three files named clip.avi in different folders get clip.xml, clip-2.xml and
    // clip-3.xml. A later file whose stem is already clip-2 then gets clip-2-2.xml.
    for (int n = 2; used.count(name) != 0; ++n) name = stem + "-" + std::to_string(n) + ".xml";
    used.insert(name);
    return name;
}

} // namespace

bool IsVideoFileName(const std::string& name) {
    std::string ext = fs::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".avi" || ext == ".divx";
}

std::vector<std::string> FilesToValidate(const std::vector<std::string>& paths, std::FILE* err) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            const auto under = FilesUnder(path, err);
            files.insert(files.end(), under.begin(), under.end());
        } else {
            files.push_back(path);
        }
    }
    return files;
}

std::optional<std::vector<std::string>> ReportPathsIn(const std::string& folder, const std::vector<std::string>& files,
                                                      std::FILE* err) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // This checks the result rather than the error code, so a folder that already existed passes.
    // A plain file at that path, or a folder that could not be made, fails.
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(err, "ravelin-cli: cannot make the folder %s\n", folder.c_str());
        return std::nullopt;
    }
    std::vector<std::string> reports(files.size());
    std::set<std::string> used;
    for (size_t i = 0; i < files.size(); ++i) reports[i] = folder + "/" + XmlNameFor(files[i], used);
    // Files are compared by FileIdOf identity, not by spelling, so another path or link to the
    // same file is still caught. A path with no identity, such as a report not yet written, never
    // matches.
    std::set<TFileId> inputs;
    for (const std::string& file : files)
        if (const auto id = FileIdOf(file)) inputs.insert(*id);
    for (const std::string& report : reports) {
        if (const auto id = FileIdOf(report); id && inputs.count(*id) != 0) {
            std::fprintf(err, "ravelin-cli: will not replace a file being validated: %s\n", report.c_str());
            return std::nullopt;
        }
    }
    return reports;
}
