#pragma once
// Runs the validator plug-in over the loaded file behind the window after each load: the plug-in
// works on its own thread, a timer looks in on it, and only a run still current hands its findings
// on. A new load or a close cancels the run, so a stale result never arrives.

#include "validation/MediaValidatorBinding.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

class TBackgroundValidation : public QObject {
public:
    explicit TBackgroundValidation(QObject* parent);
    ~TBackgroundValidation() override;
    TBackgroundValidation(const TBackgroundValidation&) = delete;
    TBackgroundValidation& operator=(const TBackgroundValidation&) = delete;

    enum class TStart { Started, NoPlugin, Refused };
    // Cancels any run, then starts one over fileName with the plug-in at pluginPath (loaded once and
    // kept while the path stays the same); NoPlugin when it cannot be loaded, Refused when it does
    // not take the file.
    TStart Start(const std::string& pluginPath, const std::string& fileName);
    // Ends the run now running, if any; its findings are dropped.
    void Cancel();
    [[nodiscard]] bool IsRunning() const;

    // Given the findings of a run that ended by itself, on the window's thread.
    std::function<void(const std::vector<TCustomReport>&)> OnFinished;

private:
    void Poll();

    std::unique_ptr<TMediaValidatorBinding> FBinding;
    QTimer* FTimer = nullptr;
};
