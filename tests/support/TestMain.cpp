#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "toolkit/base/BackgroundWork.h"

namespace {
// Workers of the last test's panes stop at once; a stuck one is not waited for longer.
constexpr int ExitWaitMs = 5000;
}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs the binary with no environment of ours.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    FinishBackgroundWork(ExitWaitMs);
    return result;
}
