#pragma once
// A pane with its path box (named CB11, as the main window names the first), and typing into
// the box as a user does.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "PaneFixture.h"
#include "shell/pane/ExplorerCombobox.h"

class TPathBoxFixture : public TPaneFixture {
protected:
    void SetUp() override {
        TPaneFixture::SetUp();
        Box = new TVirtualExplorerCombobox(Window.get(), QStringLiteral("CB11"));
        Window->layout()->addWidget(Box);
        Box->SetVirtualExplorerTree(Pane);
        Pane->SetExplorerComboBox(Box);
    }
    QLineEdit* Edit() const { return Box->findChild<QComboBox*>()->lineEdit(); }
    // Replaces the box's text with text and presses Enter; returns once the pane has the
    // worker's answer on the path (moved, or the box says why not).
    void Type(const QString& text) {
        QLineEdit* edit = Edit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        WaitAnswered();
    }
    void WaitAnswered() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Pane->MovePending(); }, WaitMs));
    }
    TVirtualExplorerCombobox* Box = nullptr;
};
