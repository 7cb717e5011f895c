/*
 * Keeps one plug-in binding across runs and reloads it only when the plug-in path changes. The
 * timer is also the running flag: Start arms it only after the plug-in accepts the file. Every 40
 * ms Poll asks for progress; once the run is complete it stops the timer, stops the plug-in,
 * copies the reports and clears them, then hands the copy to OnFinished.
 */
#include "app/BackgroundValidation.h"

#include "platform/ExceptionGuard.h"

#include <QTimer>

namespace {
constexpr int PollMilliseconds = 40;
}

TBackgroundValidation::TBackgroundValidation(QObject* parent) : QObject(parent) {
    FTimer = new QTimer(this);
    FTimer->setInterval(PollMilliseconds);
    connect(FTimer, &QTimer::timeout, this, [this] { Poll(); });
}

TBackgroundValidation::~TBackgroundValidation() { Cancel(); }

TBackgroundValidation::TStart TBackgroundValidation::Start(const std::string& pluginPath, const std::string& fileName) {
    Cancel();
    if (!FBinding || FBinding->PluginPath != pluginPath) {
        FBinding.reset();
        auto binding = std::make_unique<TMediaValidatorBinding>();
        binding->PluginPath = pluginPath;
        // A failed load leaves FBinding empty, so the next Start tries the load again even with
        // the same path.
        if (pluginPath.empty() || !binding->LoadPlugin()) return TStart::NoPlugin;
        FBinding = std::move(binding);
    }
    FBinding->MediaFileName = fileName;
    if (!FBinding->StartValidation()) return TStart::Refused;
    FTimer->start();
    return TStart::Started;
}

void TBackgroundValidation::Cancel() {
    // An idle timer means there is no run; the timer only starts once FBinding is set, so this
    // also keeps FBinding from being used before any plug-in was loaded.
    if (!FTimer->isActive()) return;
    FTimer->stop();
    // The plug-in's checks look at their stop flag between chunks: this returns at once.
    FBinding->StopValidation();
    FBinding->ClearReports();
}

bool TBackgroundValidation::IsRunning() const { return FTimer->isActive(); }

void TBackgroundValidation::Poll() {
    GuardedVoid("TBackgroundValidation.Poll", [&] {
        if (!IsProgressComplete(FBinding->GetProgress())) return;
        FTimer->stop();
        FBinding->StopValidation();
        const std::vector<TCustomReport> findings = FBinding->ReportsSnapshot();
        FBinding->ClearReports();
        if (OnFinished) OnFinished(findings);
    });
}
