#pragma once
// Runs one long operation of the window (load, export, repair, validation, find) on a thread of its
// own and tells its course by signals. The caller's event loop goes on meanwhile without user input,
// which waits as it does for any other work of the window, unless an input gate is set: then the
// gate sees the input and decides (the processing indicator's Cancel button and Escape).

#include <QObject>

#include <atomic>
#include <functional>
#include <stdexcept>

class TBackgroundWork : public QObject {
    Q_OBJECT

public:
    // Called on the worker thread with the share done, 0 to 100.
    using TReport = std::function<void(int percent)>;
    using TWork = std::function<void(const TReport& report)>;

    using QObject::QObject;

    // Runs work on the worker thread and returns once it has ended; what it threw is thrown again
    // here. One operation at a time: a second one while work runs is a std::logic_error.
    void Run(const TWork& work);
    // As Run, but the user's input is not held back: it goes to inputFilter, installed on the
    // application while the work runs, which takes it (a key that stops the work, say).
    void Run(const TWork& work, QObject& inputFilter);
    [[nodiscard]] bool IsRunning() const { return FRunning; }

    // Asks the work now running to stop; it sees the flag at its next check. Nothing when idle.
    void Cancel();
    // Whether the last run was asked to stop, until the next one starts.
    [[nodiscard]] bool Cancelled() const { return FStop.load(std::memory_order_relaxed); }
    // The flag for cores that take one (the reader's load, the repair, the export).
    [[nodiscard]] const std::atomic<bool>* StopFlag() const { return &FStop; }
    // Installed on the application while work runs, with user input delivered to it; null for none.
    void SetInputGate(QObject* gate) { FInputGate = gate; }

signals:
    void Started();
    // On the caller's thread, only when the share done has changed since the last report.
    void Progress(int percent);
    void Finished();

private:
    void Execute(const TWork& work, QObject* inputFilter);

    bool FRunning = false;
    std::atomic<bool> FStop{false};
    QObject* FInputGate = nullptr;
};

// Thrown by work that gives up because it was asked to stop.
class EWorkCancelled : public std::runtime_error {
public:
    EWorkCancelled() : std::runtime_error("cancelled") {}
};
