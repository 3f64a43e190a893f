/*
 * Declares the QObject behind Timer, which keeps the callback and the repeat interval from start()
 * until the timer fires.
 */
#pragma once

#include <vlr/util/timer.hpp>

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace vlr::util {

class Timer::Impl : public QObject {
    Q_OBJECT

public:
    Impl();

    void start(std::int64_t timeoutMs, std::int64_t repeatMs, std::function<void()>&& callable);

public slots:
    void timerFired();

private:
    // In milliseconds; 0 fires once.
    std::int64_t repeat_ = 0;
    std::function<void()> callback_;
    QTimer timer_;
};

} // namespace vlr::util
