#pragma once
// Binds one validator plug-in library: loads it, obtains its interfaces, runs validations and
// collects the findings the plug-in reports. Qt-free; the validation window and ravelin-cli own one.

#include "validation/MediaValidatorControlInterface.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TMediaValidatorBinding {
public: // life cycle
    TMediaValidatorBinding();
    // Unloads the plug-in, which ends any run first.
    ~TMediaValidatorBinding();
    TMediaValidatorBinding(const TMediaValidatorBinding&) = delete;
    TMediaValidatorBinding& operator=(const TMediaValidatorBinding&) = delete;

public: // binding operations
    [[nodiscard]] bool LoadPlugin() noexcept;
    // Releases the interfaces (video control, control, report set), then unloads the library.
    // Calling it when nothing is held does nothing.
    bool UnloadPlugin() noexcept;
    [[nodiscard]] bool IsLoaded() const { return PluginLibrary != nullptr; }
    // Empties the report list, prepares MediaFileName in the plug-in and starts a run.
    [[nodiscard]] bool StartValidation() noexcept;
    // Ends the run and releases the media file in the plug-in.
    bool StopValidation() noexcept;
    // Percent done of the current run; 0 when no plug-in is bound.
    [[nodiscard]] double GetProgress() noexcept;
    // Asks the plug-in to show its own settings; nothing when no plug-in is bound.
    void ShowSettings() noexcept;
    // Frees every report entry.
    bool ClearReports() noexcept;

public: // the report list, shared with the plug-in's worker thread
    // Copies of the entries received so far, in the order of the Report calls.
    [[nodiscard]] std::vector<TCustomReport> ReportsSnapshot() const;
    [[nodiscard]] size_t ReportCount() const;
    // Entries from index 'from' on; for a window that shows the list as it grows.
    [[nodiscard]] std::vector<TCustomReport> ReportsFrom(size_t from) const;
    // Writes the entries received so far as the XML report (see ReportXML.h).
    [[nodiscard]] int32_t SaveReportXML(const std::string& fileName, bool replaceExisting = false,
                                        std::string* writeFailure = nullptr) const;

public: // data
    std::string PluginPath;
    std::string MediaFileName;
    // The plug-in's display name, "Gorsley Validator" shown as "Gorsley Extended Validator".
    std::string ModuleName;
    void* PluginLibrary = nullptr;
    IMediaValidatorControl* ValidatorControl = nullptr;
    IMediaValidatorVideoControl* ValidatorVideoControl = nullptr;
    IMediaValidatorReportSet* ValidatorReportSet = nullptr;

private:
    // The sink handed to the plug-in. It lives as long as the binding, so it does not count
    // references.
    class TReportSink final : public IMediaValidatorReport {
    public:
        explicit TReportSink(TMediaValidatorBinding& owner) : FOwner(owner) {}
        ~TReportSink() = default;
        int32_t MV_CALL QueryInterface(const TGUID& iid, void** object) override;
        uint32_t MV_CALL AddRef() override { return 1; }
        uint32_t MV_CALL Release() override { return 1; }
        int32_t MV_CALL Report(int32_t moduleId, int32_t reportType, const char* message) override;

    private:
        TMediaValidatorBinding& FOwner;
    };

    int32_t Report(int32_t moduleId, int32_t reportType, const char* message) noexcept;

    TReportSink FSink;
    mutable std::mutex FReportsLock;
    std::vector<std::unique_ptr<TCustomReport>> FReports;
};

// True when a progress value means the run is complete: within 0.01 of 100, inclusive.
[[nodiscard]] bool IsProgressComplete(double percent);

// The plug-in file name looked for beside the executable.
inline constexpr const char* PluginFileName = "Caldrith.mvl";
