// The main of tests that reach remote places: as the shared test main, inside a private session.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "support/PrivateSession.h"
#include "toolkit/base/BackgroundWork.h"

namespace {
constexpr int ExitWaitMs = 5000;
}  // namespace

int main(int argc, char** argv) {
    if (const int status = RunInPrivateSession(argc, argv); status >= 0)
        return status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    FinishBackgroundWork(ExitWaitMs);
    return result;
}
