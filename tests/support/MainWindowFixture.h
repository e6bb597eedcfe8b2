#pragma once
// Makes the real main window for a test: a fresh pane registry, a work area of the test's
// choosing, error boxes recorded instead of shown.
#include <gtest/gtest.h>

#include <QRect>
#include <memory>

#include "app/MainImpl.h"
#include "shell/listing/ChangeNotifier.h"
#include "support/Printers.h"
#include "toolkit/Application.h"
#include "toolkit/Screen.h"

class TMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRegistry();
        Application().RecordErrorBoxes(true);
        TScreen::SetWorkAreaForTesting(QRect(0, 0, 1280, 994));
    }
    void TearDown() override {
        Window.reset();
        ResetRegistry();
        TScreen::SetWorkAreaForTesting(std::nullopt);
        TMainTestHooks::InConstructor = nullptr;
        TMainTestHooks::InFormCreate = nullptr;
        TMainTestHooks::InRefreshTimer = nullptr;
        Application().RecordErrorBoxes(false);
    }
    static void ResetRegistry() {
        PaneList.clear();
        PaneCombos.clear();
        UpButtonPanes.clear();
    }
    TMain& Create() {
        Window = std::make_unique<TMain>();
        return *Window;
    }
    std::unique_ptr<TMain> Window;
};
