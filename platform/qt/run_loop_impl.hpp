/*
 * Holds what a Qt run loop keeps per instance: its type, an owned QEventLoop and an owned
 * AsyncTask, both null at first.
 */
#pragma once

#include <vlr/util/async_task.hpp>
#include <vlr/util/run_loop.hpp>

#include <QEventLoop>
#include <QObject>

#include <memory>

namespace vlr::util {

class RunLoop::Impl : public QObject {
    Q_OBJECT

public:
    explicit Impl(RunLoop::Type type_)
        : type(type_) {}

    RunLoop::Type type;
    std::unique_ptr<QEventLoop> loop;
    std::unique_ptr<AsyncTask> async;
};

} // namespace vlr::util
