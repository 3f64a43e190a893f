// The GL calls of a stretch of rendering, kept with their arguments and the client memory they
// read (vertex and uniform bytes, texels, mapped ranges), so that exactly those calls can be made
// again without the engine. The benchmark links the engine's GL entry points from
// gl_capture.cpp: they forward every call to the Qt context current on the calling thread, as the
// platform's do, and record it while a capture runs.
//
// Render thread only; one capture records at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vlr::bench {

class GLCapture {
public:
    // What a replay needs beside the calls: the GL functions, the names made anew for the names
    // the captured calls made, and the ranges mapped so far.
    struct Replay;
    using Call = std::function<void(Replay&)>;

    GLCapture();
    ~GLCapture();
    GLCapture(const GLCapture&) = delete;
    GLCapture& operator=(const GLCapture&) = delete;

    // Records the calls made from now on until stop(), in place of any earlier recording.
    void start();
    void stop();

    // Makes the recorded calls again on the current GL context. Objects the calls made are made
    // anew; those the calls left alive are deleted by release(), outside the replay's time.
    void replay();
    void release();

    std::size_t calls() const;
    std::size_t draws() const;
    // Objects the calls made that GL binds (buffers, textures, programs, ...; fences are not
    // counted): the replay makes its own, so GL's bindings after a replay are not those the
    // engine's state cache assumes.
    std::size_t made() const;
    // Calls on objects made before the capture began that would act on other objects if replayed
    // (deleting a name GL may have given out again, waiting on an earlier frame's fence): they
    // were made while recording but are left out of the replay.
    std::size_t leftOut() const;
    // Why the recording cannot be replayed faithfully (a pixel layout the capture does not size,
    // a call it cannot repeat), or empty.
    const std::string& unsupported() const;

    struct State;

private:
    std::unique_ptr<State> state_;
    std::unique_ptr<Replay> replay_;
};

} // namespace vlr::bench
