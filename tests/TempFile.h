#pragma once
// Scoped temporary files and folders for tests.

#include <string>

// A file holding the given bytes, removed when the object goes.
class TTempFile {
public:
    explicit TTempFile(const std::string& bytes, const std::string& suffix = ".avi");
    ~TTempFile();
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    [[nodiscard]] const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

// A fresh folder removed with everything in it when the object goes.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    [[nodiscard]] const std::string& Path() const { return FPath; }
    [[nodiscard]] std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

[[nodiscard]] std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);

// Runs a shell command; returns its exit status and fills out with its standard output.
int RunCommand(const std::string& command, std::string* out = nullptr);

// One run of a program: exit status, standard output and standard error.
struct TProgramRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};
// Runs program (a path) with args (already quoted for the shell), optionally behind a shell prefix.
[[nodiscard]] TProgramRun RunProgram(const std::string& program, const std::string& args,
                                     const std::string& prefix = "");

// Writes a small AVI file with ffmpeg (video and audio, OpenDML indexes) into dir; returns its path.
// extraArgs go before the output name.
[[nodiscard]] std::string MakeFfmpegAvi(const TTempDir& dir, const std::string& name,
                                        const std::string& extraArgs = "");
