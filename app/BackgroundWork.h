#pragma once
// Runs one long operation of the window (load, export, repair) on a thread of its own and tells its
// course by signals. The caller's event loop goes on meanwhile without user input, which waits as it
// does for any other work of the window.

#include <QObject>

#include <functional>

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

signals:
    void Started();
    // On the caller's thread, only when the share done has changed since the last report.
    void Progress(int percent);
    void Finished();

private:
    void Execute(const TWork& work, QObject* inputFilter);

    bool FRunning = false;
};
