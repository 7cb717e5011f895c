// Small validator plug-ins for the binding's tests; one source, one behaviour per build:
//   TP_NO_EXPORT      no entry point at all
//   TP_RETURNS_ONE    the entry point hands out an object but answers 1
//   TP_NO_REPORT_SET  refuses IMediaValidatorReportSet
//   TP_THREADS        reports from several threads at once while a run goes on
//   TP_PROGRESS_STOPS_SHORT / TP_PROGRESS_JUMPS  progress 0, 50 and then 99.995 / 100.02
//   TP_BATCH          per file: is killed on a name holding "crash", reports a Warning for "warn", else
//                     an Error whose message holds bytes that are no UTF-8
// TP_NAME is the display name. Test hooks report live objects and the order of releases.

#include "validation/MediaValidatorControlInterface.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
// Raised in the constructor and lowered in the destructor, so it counts objects not yet deleted;
// TestPluginLiveObjects reads it.
std::atomic<int> LiveObjects{0};
// Guards Log, which worker threads and the reading hook may touch at once.
std::mutex LogLock;
std::string Log;

// Appends the event and a ';', so the log reads as a call-ordered sequence such as "Start;Stop;".
void Note(const std::string& event) {
    const std::lock_guard<std::mutex> lock(LogLock);
    Log += event;
    Log += ';';
}

// One object serves all three interfaces: each interface pointer is a cast of this, and one
// reference count covers them all.
class TTestValidator final : public IMediaValidatorControl,
                             public IMediaValidatorVideoControl,
                             public IMediaValidatorReportSet {
public:
    TTestValidator() { ++LiveObjects; }
    ~TTestValidator() {
        Join();
        --LiveObjects;
    }

    int32_t MV_CALL QueryInterface(const TGUID& iid, void** object) override {
        *object = nullptr;
        // The out pointer is cleared first, so a refused interface leaves null. Only a found
        // interface adds a reference and a log entry such as "AddRef:reportset".
        if (SameGUID(iid, IID_IUnknownShaped) || SameGUID(iid, IID_IMediaValidatorControl))
            *object = static_cast<IMediaValidatorControl*>(this);
        else if (SameGUID(iid, IID_IMediaValidatorVideoControl))
            *object = static_cast<IMediaValidatorVideoControl*>(this);
#ifndef TP_NO_REPORT_SET
        else if (SameGUID(iid, IID_IMediaValidatorReportSet))
            *object = static_cast<IMediaValidatorReportSet*>(this);
#endif
        if (*object == nullptr) return MV_E_NOINTERFACE;
        ++FReferences;
        Note(std::string("AddRef:") + Which(iid));
        return MV_S_OK;
    }
    // Not logged, unlike the reference QueryInterface adds.
    uint32_t MV_CALL AddRef() override { return ++FReferences; }
    // The count is read into left before deletion, so no member is touched after delete.
    uint32_t MV_CALL Release() override {
        const uint32_t left = --FReferences;
        if (left == 0) delete this;
        return left;
    }

    int32_t MV_CALL GetName(const char** name) override {
        *name = TP_NAME;
        return MV_S_OK;
    }
    int32_t MV_CALL LoadMediaFile(const char* fileName) override {
        Note(std::string("LoadMediaFile:") + fileName);
        FFileName = fileName;
        // Keeps what follows the last '/'. With no '/', rfind gives npos and npos + 1 wraps to 0,
        // so nothing is erased.
        FFileName.erase(0, FFileName.rfind('/') + 1); // the name alone: the folder is random
        // A name containing "refuse" fails the load, though the name is still stored.
        return std::strstr(fileName, "refuse") != nullptr ? MV_E_FAIL : MV_S_OK;
    }
    int32_t MV_CALL UnloadMediaFile() override {
        Note("UnloadMediaFile");
        return MV_S_OK;
    }
    int32_t MV_CALL Reserved4() override { return MV_E_NOTIMPL; }
    int32_t MV_CALL Reserved5() override { return MV_E_NOTIMPL; }
    int32_t MV_CALL Start() override {
        Note("Start");
        // Reset on each Start, so every run's progress starts over.
        FPolls = 0;
        FDone = false;
#ifdef TP_THREADS
        // Eight workers each send 500 reports, 4,000 in all, from different threads. FDone is set
        // only after every worker has joined, so progress reaches 100 only then.
        FRunner = std::thread([this] {
            std::vector<std::thread> workers;
            for (int t = 0; t < 8; ++t)
                workers.emplace_back([this, t] {
                    for (int i = 0; i < 500; ++i) {
                        const std::string text = std::to_string(t) + ":" + std::to_string(i);
                        if (FSink != nullptr) FSink->Report(t, 1, text.c_str());
                    }
                });
            for (auto& w : workers) w.join();
            FDone = true;
        });
#elif defined(TP_BATCH)
        // Killed outright: a crash, without leaving a core file behind in the test folder.
        if (FFileName.find("crash") != std::string::npos) std::raise(SIGKILL);
        if (FSink != nullptr) {
            if (FFileName.find("warn") != std::string::npos)
                FSink->Report(2, 2, "no chunk named here");
            else
                FSink->Report(2, 3, "'strh' at 0x0000000000000064: caf\xE9 \x80");
        }
#else
        // The same report is sent twice in a row.
        if (FSink != nullptr) {
            FSink->Report(2, 3, "first");
            FSink->Report(6, 1, "second");
            FSink->Report(6, 1, "second");
        }
#endif
        return MV_S_OK;
    }
    int32_t MV_CALL Stop() override {
        Note("Stop");
        // Waits for the threaded build's runner; other builds have none, and Join returns at once.
        Join();
        return MV_S_OK;
    }
    // Outside the two progress builds, the threaded build answers 0 until its runner has finished,
    // and every other build answers 100 at once.
    int32_t MV_CALL GetProgress(double* percent) override {
#if defined(TP_PROGRESS_STOPS_SHORT) || defined(TP_PROGRESS_JUMPS)
#ifdef TP_PROGRESS_JUMPS
        constexpr double last = 100.02;
#else
        constexpr double last = 99.995;
#endif
        // Each poll advances one step, 0 then 50, then stays at last on every later poll until
        // Start resets FPolls.
        const double steps[] = {0, 50, last};
        *percent = steps[FPolls < 2 ? FPolls++ : 2];
#else
        *percent = FDone ? 100.0 : 0.0;
#ifndef TP_THREADS
        *percent = 100.0;
#endif
#endif
        return MV_S_OK;
    }
    int32_t MV_CALL ShowSettings(int32_t parameter) override {
        Note("ShowSettings:" + std::to_string(parameter));
        return MV_S_OK;
    }
    int32_t MV_CALL Reserved1() override { return MV_E_NOTIMPL; }
    int32_t MV_CALL Reserved2() override { return MV_E_NOTIMPL; }
    // Stores the pointer as given, without AddRef; Start reports to it only when it is not null.
    int32_t MV_CALL SetReport(IMediaValidatorReport* report) override {
        Note("SetReport");
        FSink = report;
        return MV_S_OK;
    }


private:
    static const char* Which(const TGUID& iid) {
        if (SameGUID(iid, IID_IMediaValidatorVideoControl)) return "video";
        if (SameGUID(iid, IID_IMediaValidatorReportSet)) return "reportset";
        return "control";
    }
    void Join() {
        // The joinable check lets Stop and the destructor both call Join; the second call does
        // nothing.
        if (FRunner.joinable()) FRunner.join();
    }

    // Starts at 1 for the reference the entry point hands out.
    std::atomic<uint32_t> FReferences{1};
    IMediaValidatorReport* FSink = nullptr;
    std::string FFileName;
    int FPolls = 0;
    std::atomic<bool> FDone{false};
    std::thread FRunner;
};
} // namespace

#ifndef TP_NO_EXPORT
// Creates a new object with one reference on each call; the TP_RETURNS_ONE build still hands it
// out while answering 1.
extern "C" __attribute__((visibility("default"))) int32_t MV_CALL
GetMediaValidatorControl(IMediaValidatorControl** control) {
    *control = new TTestValidator();
    Note("Created");
#ifdef TP_RETURNS_ONE
    return 1;
#else
    return MV_S_OK;
#endif
}
#endif

extern "C" __attribute__((visibility("default"))) int TestPluginLiveObjects() { return LiveObjects.load(); }
// Copies Log under the lock into a static string so the returned pointer outlives the lock; the
// next call overwrites it.
extern "C" __attribute__((visibility("default"))) const char* TestPluginLog() {
    static std::string copy;
    const std::lock_guard<std::mutex> lock(LogLock);
    copy = Log;
    return copy.c_str();
}
