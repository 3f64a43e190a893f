// Every test executable runs inside a Qt application, as the engine does.
// VELLORA_TEST_APP: 0 core application, 1 GUI on the offscreen platform,
// 2 GUI on the display's platform (xcb under Xvfb).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        // Listing tests happens at configure time without a display.
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            return RUN_ALL_TESTS();
        }
    }
    std::unique_ptr<QCoreApplication> app;
#if VELLORA_TEST_APP == 0
    app = std::make_unique<QCoreApplication>(argc, argv);
#else
#if VELLORA_TEST_APP == 1
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#else
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // Without a session bus, Qt's accessibility bridge has libdbus fork to launch one; in a
    // process with threads the child can hang before it runs anything, and the bridge waits for
    // it for ever. A bus that cannot be reached fails at once.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vellora-test-bus");
    }
#endif
    app = std::make_unique<QGuiApplication>(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
