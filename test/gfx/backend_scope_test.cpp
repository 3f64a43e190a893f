/*
 * Checks when scopes switch a graphics backend on and off, by comparing the exact order of the
 * calls they make. The fake backend adds "+name" or "-name" to a log the test owns. A scope acts
 * in its constructor and again in its destructor, so the tests put scopes in inner blocks and read
 * the log after the closing brace.
 */
#include <vlr/gfx/backend_scope.hpp>
#include <vlr/gfx/context.hpp>
#include <vlr/gfx/renderer_backend.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <string>
#include <thread>
#include <vector>

using vlr::gfx::BackendScope;

namespace {

class RecordingBackend : public vlr::gfx::RendererBackend {
public:
    RecordingBackend(std::string name, std::vector<std::string>& log)
        : name_(std::move(name))
        , log_(log) {}

    // Scopes have no use for a renderable; a call would end the test run here instead of returning
    // a made-up reference.
    vlr::gfx::Renderable& getDefaultRenderable() override { std::abort(); }
    void initShaders(vlr::gfx::ShaderRegistry&, const vlr::ProgramParameters&) override {}

protected:
    std::unique_ptr<vlr::gfx::Context> createContext() override { return nullptr; }
    void activate() override { log_.push_back("+" + name_); }
    void deactivate() override { log_.push_back("-" + name_); }

private:
    std::string name_;
    // A reference, so two backends given the same log show how their calls interleave. The log
    // must outlive the backend.
    std::vector<std::string>& log_;
};

using Log = std::vector<std::string>;

TEST(BackendScope, NestedScopesForOneBackendActivateOnce) {
    Log log;
    RecordingBackend a("a", log);
    {
        BackendScope outer(a);
        {
            BackendScope inner(a);
            EXPECT_EQ(log, (Log{"+a"}));
        }
        EXPECT_EQ(log, (Log{"+a"}));
    }
    EXPECT_EQ(log, (Log{"+a", "-a"}));
}

TEST(BackendScope, InnerScopeForAnotherBackendHandsTheOuterOneBack) {
    Log log;
    RecordingBackend a("a", log);
    RecordingBackend b("b", log);
    {
        BackendScope outer(a);
        {
            BackendScope inner(b);
            EXPECT_EQ(log, (Log{"+a", "-a", "+b"}));
        }
        EXPECT_EQ(log, (Log{"+a", "-a", "+b", "-b", "+a"}));
    }
    EXPECT_EQ(log, (Log{"+a", "-a", "+b", "-b", "+a", "-a"}));
}

TEST(BackendScope, ThreeLevels) {
    Log log;
    RecordingBackend a("a", log);
    RecordingBackend b("b", log);
    {
        BackendScope first(a);
        {
            BackendScope second(b);
            { BackendScope third(a); }
        }
    }
    // Entering second gives -a +b and entering third -b +a; leaving them gives -a +b and then -b
    // +a, before first ends with -a.
    EXPECT_EQ(log, (Log{"+a", "-a", "+b", "-b", "+a", "-a", "+b", "-b", "+a", "-a"}));
}

TEST(BackendScope, AlreadyActiveNeverCallsTheBackend) {
    Log log;
    RecordingBackend a("a", log);
    {
        BackendScope frame(a, BackendScope::ScopeType::AlreadyActive);
        {
            // The context is current already, so the same backend needs no activation inside.
            BackendScope inner(a);
        }
    }
    EXPECT_EQ(log, Log{});
}

TEST(BackendScope, EndedScopeLeavesNothingBehind) {
    Log log;
    RecordingBackend a("a", log);
    { BackendScope first(a); }
    {
        // Had the ended scope stayed on top, this one would see it as its (dead) prior.
        BackendScope second(a);
    }
    EXPECT_EQ(log, (Log{"+a", "-a", "+a", "-a"}));
}

TEST(BackendScope, ThreadsKeepTheirOwnStacks) {
    Log mainLog;
    Log threadLog;
    RecordingBackend a("a", mainLog);
    RecordingBackend b("b", threadLog);
    // Declared after the backend and its log, so it is destroyed before them and its closing "-a"
    // still has a log to go to.
    BackendScope outer(a);
    // Joined at once, so the thread has finished writing threadLog before it is read below.
    std::thread([&] {
        // No scope of the main thread is seen here, so a stays active there.
        BackendScope scope(b);
    }).join();
    EXPECT_EQ(mainLog, (Log{"+a"}));
    EXPECT_EQ(threadLog, (Log{"+b", "-b"}));
}

} // namespace
