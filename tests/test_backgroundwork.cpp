// The window's worker: the work runs on a thread of its own, its progress arrives as signals on the
// caller's thread, and the caller's event loop keeps running meanwhile.

#include "app/BackgroundWork.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The work reports 0 and 100 twice each, yet seen holds each once, so Progress is expected only
// when the share changes; seen is checked right after Run, so Run must return only after Finished
// was emitted.
TEST(BackgroundWork, RunsOffTheCallersThreadAndReportsEachNewShareInOrder) {
    TBackgroundWork work;
    std::vector<QString> seen;
    QObject::connect(&work, &TBackgroundWork::Started, [&] { seen.push_back("started"); });
    QObject::connect(&work, &TBackgroundWork::Progress, [&](int percent) {
        // Progress handlers are expected to run on the application's thread, even though report is
        // called from the work's own thread.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        EXPECT_TRUE(work.IsRunning());
        seen.push_back(QString::number(percent));
    });
    QObject::connect(&work, &TBackgroundWork::Finished, [&] { seen.push_back("finished"); });
    QThread* ranOn = nullptr;
    // ranOn is written on the worker and read once Run returns, so the test relies on Run waiting
    // until the work ends.
    work.Run([&](const TBackgroundWork::TReport& report) {
        ranOn = QThread::currentThread();
        for (const int percent : {0, 0, 50, 100, 100}) report(percent);
    });
    EXPECT_NE(ranOn, nullptr);
    EXPECT_NE(ranOn, QThread::currentThread());
    EXPECT_EQ(seen, (std::vector<QString>{"started", "0", "50", "100", "finished"}));
    EXPECT_FALSE(work.IsRunning());
}

TEST(BackgroundWork, TheCallersEventLoopRunsWhileTheWorkWaitsOnIt) {
    TBackgroundWork work;
    std::atomic<bool> released{false};
    // Only the caller's loop can fire this: a Run that blocked its thread would leave the work waiting.
    QTimer::singleShot(20, [&] { released = true; });
    bool waited = false;
    // The work polls until the timer sets released or ten seconds pass; the timer can only fire if
    // Run keeps processing the caller's events while it waits.
    work.Run([&](const TBackgroundWork::TReport&) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!released && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        waited = released;
    });
    EXPECT_TRUE(waited);
}

TEST(BackgroundWork, WhatTheWorkThrowsIsThrownToTheCallerAndOneRunAtATime) {
    TBackgroundWork work;
    bool finished = false;
    QObject::connect(&work, &TBackgroundWork::Finished, [&] { finished = true; });
    // The exception thrown on the worker is expected to come out of Run on the caller's thread,
    // after Finished was still emitted.
    EXPECT_THROW(work.Run([](const TBackgroundWork::TReport&) { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
    EXPECT_TRUE(finished) << "the end is told on every way out";
    EXPECT_FALSE(work.IsRunning());

    bool nestedRefused = false;
    // This handler fires inside the second Run, so the nested Run it attempts is expected to throw
    // std::logic_error while a run is under way.
    QObject::connect(&work, &TBackgroundWork::Progress, [&](int) {
        try {
            work.Run([](const TBackgroundWork::TReport&) {});
        } catch (const std::logic_error&) {
            nestedRefused = true;
        }
    });
    work.Run([](const TBackgroundWork::TReport& report) { report(1); });
    EXPECT_TRUE(nestedRefused);
}

TEST(BackgroundWork, CancelRaisesTheFlagTheWorkSeesUntilTheNextRun) {
    TBackgroundWork work;
    // Cancel with no run under way is expected to leave Cancelled false.
    work.Cancel(); // idle: nothing to stop
    EXPECT_FALSE(work.Cancelled());
    // The timer fires during Run through the caller's loop and raises the flag that the work reads
    // via StopFlag.
    QTimer::singleShot(20, [&] { work.Cancel(); });
    bool sawStop = false;
    work.Run([&](const TBackgroundWork::TReport&) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!work.StopFlag()->load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sawStop = work.StopFlag()->load();
    });
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(work.Cancelled()) << "the caller can still tell after the run";
    // A new Run is expected to lower the flag left raised by the previous one.
    work.Run([](const TBackgroundWork::TReport&) {});
    EXPECT_FALSE(work.Cancelled());
}

} // namespace
