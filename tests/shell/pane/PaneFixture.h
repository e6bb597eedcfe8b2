/*
 * Builds an offscreen window that holds a single explorer pane filling it, over a temporary folder
 * made fresh for each test. SetUp must run before Open, which browses the pane to a folder,
 * activates it and waits until the listing has finished and the pane is no longer busy. Waits are
 * bounded, so a stalled pane fails the test instead of hanging it. The name and node helpers
 * resolve paths under Temp and read names through the pane's namespaces.
 */
#pragma once
// A pane in a real (offscreen) window over a temporary folder, with waits for its listing.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "shell/items/Namespace.h"
#include "shell/model/FolderModel.h"
#include "shell/model/ImageLists.h"
#include "shell/pane/ExplorerListview.h"
#include "support/Printers.h"
#include "support/TempDir.h"

class TPaneFixture : public ::testing::Test {
protected:
    // The limit in milliseconds for every wait here; qWaitFor returns false once it runs out.
    static constexpr int WaitMs = 10000;

    void SetUp() override {
        InitializeIconTheme();
        Window = std::make_unique<QWidget>();
        Window->resize(700, 500);
        auto* layout = new QVBoxLayout(Window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Window owns the pane through Qt parenting, so the reset in TearDown deletes it too and
        // Pane is not valid afterwards.
        Pane = new TVirtualExplorerListviewEx(Window.get(), QStringLiteral("LV11"));
        layout->addWidget(Pane);
        Window->show();
        // Typed keys and focus need a shown, exposed window; if it never comes, SetUp stops the
        // test here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        Window->activateWindow();
    }
    void TearDown() override { Window.reset(); }

    // Activates the pane on folder and waits until it is listed.
    bool Open(const QString& folder) {
        // The spy is made before BrowseTo so that a ListingFinished emitted during the browse is
        // still counted.
        QSignalSpy listed(Pane, &TVirtualExplorerListviewEx::ListingFinished);
        if (!Pane->BrowseTo(folder))
            return false;
        if (!Pane->Active())
            Pane->SetActive(true);
        // The pane moves once a worker has looked at the folder, and lists it then.
        return QTest::qWaitFor([&] { return listed.count() > 0 && !Pane->Busy(); }, WaitMs);
    }
    bool WaitListed(QSignalSpy& listed) {
        return QTest::qWaitFor([&] { return listed.count() > 0; }, WaitMs);
    }
    QString FolderPath() const { return Pane->RootFolderNamespace()->GetNameForParsing(); }
    QString NameOf(PVirtualNode node) const {
        const TNamespace* ns = nullptr;
        // ValidateNamespace fills ns; a node without a namespace gives an empty name.
        return Pane->ValidateNamespace(node, ns) ? ns->GetNameInFolder() : QString();
    }
    PVirtualNode Node(const QString& name) const {
        return Pane->FindNode(Temp.Path() + QLatin1Char('/') + name);
    }
    QStringList SelectedNames() const {
        QStringList names;
        for (PVirtualNode node : Pane->SelectedNodes()) names << NameOf(node);
        return names;
    }
    template <typename F>
    bool WaitFor(F condition) {
        return QTest::qWaitFor(condition, WaitMs);
    }

    TTempDir Temp;
    std::unique_ptr<QWidget> Window;
    TVirtualExplorerListviewEx* Pane = nullptr;
};
