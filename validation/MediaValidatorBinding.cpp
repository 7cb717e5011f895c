/*
 * Drives a validator plug-in through its COM-style contract. LoadPlugin opens the library and
 * takes the control object from its one export. When the plug-in offers a report set, LoadPlugin
 * hands it the embedded sink, whose Report calls land in the binding's Report. StartValidation and
 * StopValidation wrap the control's LoadMediaFile/Start and Stop/UnloadMediaFile, and GetProgress
 * is polled in between. Each finding is parsed for its chunk and offset once and appended to
 * FReports under FReportsLock; every reader copies out under the same lock.
 */
#include "validation/MediaValidatorBinding.h"

#include "platform/ExceptionGuard.h"
#include "platform/FileStream.h"
#include "validation/FindingOffset.h"
#include "validation/ReportXML.h"

#include <cmath>
#include <dlfcn.h>

namespace {
// Clears the member before calling Release, so the pointer is already null afterwards and a second
// call finds nothing to release.
template <typename T> void ReleaseInterface(T*& reference) {
    T* held = reference;
    reference = nullptr;
    if (held != nullptr) held->Release();
}
} // namespace

// The sink holds a reference back to this binding and forwards each Report call to it.
TMediaValidatorBinding::TMediaValidatorBinding() : FSink(*this) {}

// Unloading comes first because it ends any run, so clearing the list is the last step.
TMediaValidatorBinding::~TMediaValidatorBinding() {
    UnloadPlugin();
    ClearReports();
}

// Answers IUnknown and the report interface with the same pointer, without AddRef, since the sink
// counts no references. A null out-pointer gives MV_E_POINTER; any other interface gives
// MV_E_NOINTERFACE with *object cleared.
int32_t TMediaValidatorBinding::TReportSink::QueryInterface(const TGUID& iid, void** object) {
    if (object == nullptr) return MV_E_POINTER;
    if (SameGUID(iid, IID_IUnknownShaped) || SameGUID(iid, IID_IMediaValidatorReport)) {
        *object = static_cast<IMediaValidatorReport*>(this);
        return MV_S_OK;
    }
    *object = nullptr;
    return MV_E_NOINTERFACE;
}

int32_t TMediaValidatorBinding::TReportSink::Report(int32_t moduleId, int32_t reportType, const char* message) {
    return FOwner.Report(moduleId, reportType, message);
}

bool TMediaValidatorBinding::LoadPlugin() noexcept {
    return Guarded("TMediaValidationForm.LoadPlugin", false, [&] {
        // A FIFO or a device would block dlopen's read, or feed it anything: only a file is loaded.
        if (!IsRegularFile(PluginPath)) return false;
        // The process error mode has no counterpart here: a library that fails to load only fails dlopen.
        void* library = ::dlopen(PluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
        // dlsym's void* is cast to the export's function type. A missing symbol closes the library
        // again, so nothing stays held.
        const auto entry = reinterpret_cast<TGetMediaValidatorControl>(::dlsym(library, GetMediaValidatorControlName));
        if (entry == nullptr) {
            ::dlclose(library);
            return false;
        }
        IMediaValidatorControl* control = nullptr;
        const int32_t result = entry(&control);
        // Only 0 counts as success. A control returned alongside a failure code is still released,
        // so its reference is not kept.
        if (result != 0 || control == nullptr) {
            if (control != nullptr) control->Release();
            ::dlclose(library);
            return false;
        }
        const char* name = nullptr;
        control->GetName(&name);
        // GetName may leave name null, which gives an empty display name.
        const std::string displayName = name != nullptr ? name : "";
        // Only module 6's plain name is swapped for its extended one: "Gorsley Validator" becomes
        // "Gorsley Extended Validator". Any other name stays as the plug-in gave it.
        ModuleName =
            displayName == ModuleIdToStr(MV_MODULE_SUMMARY) ? ReportModuleName(MV_MODULE_SUMMARY) : displayName;

        // The members are set only after every failing path above has returned, so a failed load
        // leaves the binding unbound.
        PluginLibrary = library;
        ValidatorControl = control;
        ValidatorVideoControl = nullptr;
        ValidatorReportSet = nullptr;

        void* video = nullptr;
        // The video control is optional: a plug-in that does not offer it leaves the member null.
        if (ValidatorControl->QueryInterface(IID_IMediaValidatorVideoControl, &video) == MV_S_OK && video != nullptr)
            ValidatorVideoControl = static_cast<IMediaValidatorVideoControl*>(video);
        void* reportSet = nullptr;
        if (ValidatorControl->QueryInterface(IID_IMediaValidatorReportSet, &reportSet) == MV_S_OK &&
            reportSet != nullptr) {
            ValidatorReportSet = static_cast<IMediaValidatorReportSet*>(reportSet);
            void* sink = nullptr;
            // The sink's own QueryInterface yields its IMediaValidatorReport pointer. Without a
            // report set, no findings reach the binding.
            FSink.QueryInterface(IID_IMediaValidatorReport, &sink);
            ValidatorReportSet->SetReport(static_cast<IMediaValidatorReport*>(sink));
        }
        return true;
    });
}

bool TMediaValidatorBinding::UnloadPlugin() noexcept {
    return Guarded("TMediaValidationForm.UnloadPlugin", false, [&] {
        // The interfaces are released before dlclose because their code lives in the library being
        // closed.
        ReleaseInterface(ValidatorVideoControl);
        ReleaseInterface(ValidatorControl);
        ReleaseInterface(ValidatorReportSet);
        if (PluginLibrary != nullptr) {
            void* library = PluginLibrary;
            PluginLibrary = nullptr;
            ::dlclose(library);
        }
        return true;
    });
}

bool TMediaValidatorBinding::StartValidation() noexcept {
    return Guarded("TMediaValidationForm.StartValidation", false, [&] {
        // The previous run's entries are freed first, so a failed load or start still leaves an
        // empty list.
        ClearReports();
        if (ValidatorControl == nullptr || MVFailed(ValidatorControl->LoadMediaFile(MediaFileName.c_str()))) {
            DebugError("TMediaValidationForm.StartValidation", "cannot validate file");
            return false;
        }
        if (MVFailed(ValidatorControl->Start())) {
            DebugError("TMediaValidationForm.StartValidation", "cannot start file validation");
            return false;
        }
        return true;
    });
}

bool TMediaValidatorBinding::StopValidation() noexcept {
    return Guarded("TMediaValidationForm.StopValidation", false, [&] {
        // Per the contract, Stop returns only once the run has ended, which is why UnloadMediaFile
        // comes after it.
        if (ValidatorControl == nullptr || MVFailed(ValidatorControl->Stop())) {
            DebugError("TMediaValidationForm.StopValidation", "cannot stop file validation");
            return false;
        }
        if (MVFailed(ValidatorControl->UnloadMediaFile())) {
            DebugError("TMediaValidationForm.StopValidation", "cannot unload file");
            return false;
        }
        return true;
    });
}

double TMediaValidatorBinding::GetProgress() noexcept {
    return Guarded("TMediaValidationForm.GetProgress", 0.0, [&] {
        double percent = 0;
        // The plug-in stores the value whatever its result, so the result is not checked. An
        // unbound binding gives 0.
        if (ValidatorControl != nullptr) ValidatorControl->GetProgress(&percent);
        return percent;
    });
}

void TMediaValidatorBinding::ShowSettings() noexcept {
    GuardedVoid("TMediaValidationForm.ShowSettings", [&] {
        if (ValidatorControl != nullptr) ValidatorControl->ShowSettings(0);
    });
}

int32_t TMediaValidatorBinding::Report(int32_t moduleId, int32_t reportType, const char* message) noexcept {
    return Guarded("TMediaValidationForm.Report", MV_E_FAIL, [&] {
        // Reached through the sink, on whatever thread the plug-in reports from. The message is
        // copied because the plug-in's buffer lives only during the call; null becomes empty.
        // Building and parsing happen outside the lock, so only the push_back is serialised.
        auto entry = std::make_unique<TCustomReport>();
        entry->ModuleId = moduleId;
        entry->ReportType = reportType;
        entry->Message = message != nullptr ? message : "";
        ReadFindingPlace(*entry);
        const std::lock_guard<std::mutex> lock(FReportsLock);
        FReports.push_back(std::move(entry));
        return MV_S_OK;
    });
}

bool TMediaValidatorBinding::ClearReports() noexcept {
    return Guarded("TMediaValidationForm.ClearReports", false, [&] {
        // The list is swapped out under the lock and freed after the lock is released, so a
        // concurrent Report waits only for the swap.
        std::vector<std::unique_ptr<TCustomReport>> released;
        {
            const std::lock_guard<std::mutex> lock(FReportsLock);
            released.swap(FReports);
        }
        for (auto& entry : released) entry.reset();
        return true;
    });
}

std::vector<TCustomReport> TMediaValidatorBinding::ReportsFrom(size_t from) const {
    const std::lock_guard<std::mutex> lock(FReportsLock);
    std::vector<TCustomReport> copy;
    // A start at or past the end gives an empty copy; for example, from 5 with 3 entries.
    if (from < FReports.size()) copy.reserve(FReports.size() - from);
    for (size_t i = from; i < FReports.size(); ++i) copy.push_back(*FReports[i]);
    return copy;
}

std::vector<TCustomReport> TMediaValidatorBinding::ReportsSnapshot() const { return ReportsFrom(0); }

size_t TMediaValidatorBinding::ReportCount() const {
    const std::lock_guard<std::mutex> lock(FReportsLock);
    return FReports.size();
}

int32_t TMediaValidatorBinding::SaveReportXML(const std::string& fileName, bool replaceExisting,
                                              std::string* writeFailure) const {
    // A copy, so that the plug-in's worker is not held up while the file is written.
    return ::SaveReportXML(fileName, MediaFileName, ReportsSnapshot(), replaceExisting, writeFailure);
}

// The margin absorbs the representation error of values like 100.01, which are meant inclusively.
bool IsProgressComplete(double percent) { return std::fabs(percent - 100.0) <= 0.01 + 1e-9; }
