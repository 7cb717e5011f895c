// Caldrith.mvl: the structural AVI validator behind Ravelin's validation window and
// `ravelin-cli validate`. One object serves the control, video-control and report-set interfaces;
// a run happens on a worker thread and its findings go to the host's report sink from there.

#include "platform/DebugOutput.h"
#include "platform/FileStream.h"
#include "plugin/AVIValidator.h"
#include "validation/MediaValidatorControlInterface.h"

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

namespace {
class TGorsleyValidator final : public IMediaValidatorControl,
                                public IMediaValidatorVideoControl,
                                public IMediaValidatorReportSet {
public:
    TGorsleyValidator() = default;
    ~TGorsleyValidator() {
        EndRun();
        if (FSink != nullptr) FSink->Release();
    }
    TGorsleyValidator(const TGorsleyValidator&) = delete;
    TGorsleyValidator& operator=(const TGorsleyValidator&) = delete;

    // IUnknown
    int32_t MV_CALL QueryInterface(const TGUID& iid, void** object) override {
        if (object == nullptr) return MV_E_POINTER;
        if (SameGUID(iid, IID_IUnknownShaped) || SameGUID(iid, IID_IMediaValidatorControl))
            *object = static_cast<IMediaValidatorControl*>(this);
        else if (SameGUID(iid, IID_IMediaValidatorVideoControl))
            *object = static_cast<IMediaValidatorVideoControl*>(this);
        else if (SameGUID(iid, IID_IMediaValidatorReportSet))
            *object = static_cast<IMediaValidatorReportSet*>(this);
        else {
            *object = nullptr;
            return MV_E_NOINTERFACE;
        }
        AddRef();
        return MV_S_OK;
    }
    uint32_t MV_CALL AddRef() override { return ++FReferences; }
    uint32_t MV_CALL Release() override {
        const uint32_t left = --FReferences;
        if (left == 0) delete this;
        return left;
    }

    // IMediaValidatorControl
    int32_t MV_CALL GetName(const char** name) override {
        if (name == nullptr) return MV_E_POINTER;
        *name = "Gorsley Validator";
        return MV_S_OK;
    }
    int32_t MV_CALL LoadMediaFile(const char* fileName) override {
        if (fileName == nullptr) return MV_E_POINTER;
        EndRun();
        TFileStream probe;
        if (!probe.Open(fileName, TFileMode::Read)) return MV_E_FAIL;
        FFileName = fileName;
        return MV_S_OK;
    }
    int32_t MV_CALL UnloadMediaFile() override {
        EndRun();
        FFileName.clear();
        return MV_S_OK;
    }
    int32_t MV_CALL Reserved4() override { return MV_E_NOTIMPL; }
    int32_t MV_CALL Reserved5() override { return MV_E_NOTIMPL; }
    int32_t MV_CALL Start() override {
        if (FFileName.empty()) return MV_E_FAIL;
        EndRun();
        FProgress.Stop = false;
        FProgress.Percent = 0;
        auto run = [this, fileName = FFileName] {
            ValidateAVIFile(
                fileName, [this](int32_t module, int32_t type, const std::string& text) { Send(module, type, text); },
                FProgress);
        };
        try {
            FWorker = std::thread(run);
        } catch (const std::system_error&) {
            // No thread to be had (a limit on processes, such as a batch of validations reaches): the
            // checks run here, the caller waiting for them, rather than the file going unvalidated.
            try {
                run();
            } catch (...) {
                return MV_E_FAIL;
            }
        } catch (...) {
            return MV_E_FAIL;
        }
        return MV_S_OK;
    }
    int32_t MV_CALL Stop() override {
        EndRun();
        return MV_S_OK;
    }
    int32_t MV_CALL GetProgress(double* percent) override {
        if (percent == nullptr) return MV_E_POINTER;
        *percent = FProgress.Percent.load();
        return MV_S_OK;
    }
    // No settings to offer.
    int32_t MV_CALL ShowSettings(int32_t) override { return MV_S_OK; }

    // IMediaValidatorVideoControl: nothing to control.
    int32_t MV_CALL Reserved1() override { return MV_E_NOTIMPL; }
    int32_t MV_CALL Reserved2() override { return MV_E_NOTIMPL; }

    // IMediaValidatorReportSet
    int32_t MV_CALL SetReport(IMediaValidatorReport* report) override {
        EndRun();
        if (report != nullptr) report->AddRef();
        if (FSink != nullptr) FSink->Release();
        FSink = report;
        return MV_S_OK;
    }

private:
    // Stops the worker and waits for it; the checks poll the stop flag between chunks.
    void EndRun() {
        FProgress.Stop = true;
        if (FWorker.joinable()) FWorker.join();
    }
    void Send(int32_t module, int32_t type, const std::string& text) {
        if (FSink != nullptr) FSink->Report(module, type, text.c_str());
    }

    std::atomic<uint32_t> FReferences{1};
    std::string FFileName;
    IMediaValidatorReport* FSink = nullptr;
    TValidationProgress FProgress;
    std::thread FWorker;
};
} // namespace

extern "C" __attribute__((visibility("default"))) int32_t MV_CALL
GetMediaValidatorControl(IMediaValidatorControl** control) {
    if (control == nullptr) return MV_E_POINTER;
    *control = nullptr;
    // The file model inside this library writes diagnostics meant for its own developers; the host's
    // user should not see them.
    static std::once_flag quiet;
    std::call_once(quiet, [] { SetDebugSink([](const std::string&) {}); });
    auto* validator = new (std::nothrow) TGorsleyValidator();
    if (validator == nullptr) return MV_E_FAIL;
    *control = validator;
    return MV_S_OK;
}
