#pragma once
// Which files a validate run over many paths takes, and where their XML reports go.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// True for the names validate looks for in folders: .avi and .divx, in any case.
[[nodiscard]] bool IsVideoFileName(const std::string& name);

// The paths in the order given, each folder replaced by the video files under it, in name order. Links
// to folders are not entered, so a link back up the tree cannot loop; a link to a file counts as that
// file. A folder that cannot be read to the end is told on err, and what was found of it kept.
[[nodiscard]] std::vector<std::string> FilesToValidate(const std::vector<std::string>& paths, std::FILE* err);

// The XML report of each file in folder, which is made if need be: "clip.xml", then "clip-2.xml", ...
// for further files of the same name. None, told on err, when the folder cannot be made or a report
// would land on one of the files, whatever name either goes by.
[[nodiscard]] std::optional<std::vector<std::string>>
ReportPathsIn(const std::string& folder, const std::vector<std::string>& files, std::FILE* err);
