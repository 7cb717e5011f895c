#include "app/BackgroundWork.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <memory>
#include <stdexcept>

void TBackgroundWork::Run(const TWork& work) { Execute(work, nullptr); }

void TBackgroundWork::Run(const TWork& work, QObject& inputFilter) { Execute(work, &inputFilter); }

void TBackgroundWork::Execute(const TWork& work, QObject* inputFilter) {
    if (FRunning) throw std::logic_error("another operation is running");
    std::exception_ptr failure;
    int reported = -1; // the worker's own
    const TReport report = [this, &reported](int percent) {
        if (percent == reported) return;
        reported = percent;
        // Told on the caller's thread, whatever kind of connection listens, ahead of the end of the work.
        QMetaObject::invokeMethod(
            this, [this, percent] { emit Progress(percent); }, Qt::QueuedConnection);
    };
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work(report);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    // Queued to this thread: the quit is seen by the loop below even when the work ends first.
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    FStop.store(false);
    FRunning = true;
    QObject* gate = FInputGate;
    if (gate != nullptr) QCoreApplication::instance()->installEventFilter(gate);
    emit Started();
    thread->start();
    // The find bar's own filter takes the input of its search; otherwise the indicator's gate, if set.
    QObject* filter = inputFilter != nullptr ? inputFilter : gate;
    if (inputFilter != nullptr && gate != nullptr) QCoreApplication::instance()->removeEventFilter(gate);
    if (inputFilter != nullptr) QCoreApplication::instance()->installEventFilter(inputFilter);
    loop.exec(filter != nullptr ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    if (filter != nullptr) QCoreApplication::instance()->removeEventFilter(filter);
    thread->wait();
    FRunning = false;
    emit Finished();
    if (failure) std::rethrow_exception(failure);
}

void TBackgroundWork::Cancel() {
    if (FRunning) FStop.store(true);
}
