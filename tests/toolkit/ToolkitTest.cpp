// The timer, menu items and atom table behave as the program relies on.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "support/Printers.h"
#include "support/WaitFor.h"
#include "toolkit/Application.h"
#include "toolkit/Menus.h"
#include "toolkit/Timer.h"
#include "toolkit/base/Atoms.h"
#include "toolkit/base/Exceptions.h"

// The first SetEnabled(true) starts a 200 ms interval, and the second at 150 ms sets the value
// already held. After disabling, 300 ms (more than one interval) must pass with no further tick.
TEST(Timer, EnablingStartsAFreshIntervalAndSameValueChangesNothing) {
    TTimer timer(nullptr, QStringLiteral("T"), 200);
    int ticks = 0;
    timer.OnTimer = [&](QObject*) { ++ticks; };
    timer.SetEnabled(true);
    QTest::qWait(150);
    timer.SetEnabled(true);  // the value it has: the running interval is kept
    ASSERT_TRUE(WaitFor([&] { return ticks == 1; }, 1000));
    timer.SetEnabled(false);
    const int after = ticks;
    QTest::qWait(300);
    EXPECT_EQ(ticks, after) << "a disabled timer does not tick";
}

TEST(Timer, FailureInATickIsShownAndDoesNotEscape) {
    // The test reads the recorded boxes instead of a shown dialog and turns recording off again at
    // its end, so later tests are unaffected.
    Application().RecordErrorBoxes(true);
    TTimer timer(nullptr, QStringLiteral("T"), 1);
    timer.OnTimer = [&](QObject* sender) {
        // The handler disables its own timer through the sender before throwing, so the 1 ms timer
        // does not go on failing. The recorded text gains a final period over the thrown message.
        static_cast<TTimer*>(sender)->SetEnabled(false);
        throw EConvertError(QStringLiteral("'x' is not a valid integer value"));
    };
    timer.SetEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return int(Application().RecordedErrorBoxes().size()) == 1; }));
    EXPECT_EQ(Application().RecordedErrorBoxes()[0].Text,
              QStringLiteral("'x' is not a valid integer value."));
    Application().RecordErrorBoxes(false);
}

TEST(Menus, RadioMarksAreExclusivePerGroupAndParentAndAutoCheckToggles) {
    TPopupMenu menu(nullptr, QStringLiteral("M"));
    auto make = [&](TMenuItem* parent, const char* name, int group) {
        auto* item = new TMenuItem(&menu, QString::fromLatin1(name), QString::fromLatin1(name));
        item->RadioItem = true;
        item->AutoCheck = true;
        item->GroupIndex = group;
        parent->Add(item);
        return item;
    };
    auto* sub = new TMenuItem(&menu, QStringLiteral("Sub"), QStringLiteral("Sub"));
    menu.Items()->Add(sub);
    // A and B share parent and group 0, C is in group 1 under the same parent, and Other is group
    // 0 under the root. Checking B last should clear only A.
    TMenuItem* a = make(sub, "A", 0);
    TMenuItem* b = make(sub, "B", 0);
    TMenuItem* c = make(sub, "C", 1);
    TMenuItem* other = make(menu.Items(), "Other", 0);
    a->SetChecked(true);
    c->SetChecked(true);
    other->SetChecked(true);
    b->SetChecked(true);
    EXPECT_FALSE(a->Checked());
    EXPECT_TRUE(b->Checked());
    EXPECT_TRUE(c->Checked()) << "another group";
    EXPECT_TRUE(other->Checked()) << "another parent";

    bool markWhenHandled = false;
    b->OnClick = [&](QObject*) { markWhenHandled = b->Checked(); };
    // B is checked when clicked. AutoCheck clears it before OnClick, so the handler reads false.
    b->Click();
    EXPECT_FALSE(markWhenHandled) << "AutoCheck toggles before the handler runs";
}

TEST(Menus, PopupRecordsThePointBeforeItsHandler) {
    TPopupMenu menu(nullptr, QStringLiteral("M"));
    menu.Items()->Add(new TMenuItem(&menu, QStringLiteral("X"), QStringLiteral("X")));
    QPoint seen;
    // The handler reads PopupPoint, so a match shows the point was stored before OnPopup ran.
    menu.OnPopup = [&](QObject*) { seen = menu.PopupPoint(); };
    menu.Popup(120, 45);
    EXPECT_EQ(seen, QPoint(120, 45));
    ASSERT_NE(menu.ShownMenu(), nullptr);
    menu.CloseMenu();
}

TEST(Atoms, TextsUpTo255CharactersRoundTrip) {
    const QString name = QStringLiteral("/tmp/New Folder");
    const TAtom atom = AddAtomW(name);
    ASSERT_NE(atom, 0);
    EXPECT_EQ(AddAtomW(name), atom) << "the same text gives the same atom";
    char16_t buffer[260];
    const unsigned n = GetAtomNameW(atom, buffer, 260);
    EXPECT_EQ(QString::fromUtf16(buffer, n), name);

    // 255 characters is the longest accepted text; 256 characters and the empty text both give 0,
    // the failure value.
    EXPECT_NE(AddAtomW(QString(255, u'a')), 0);
    EXPECT_EQ(AddAtomW(QString(256, u'a')), 0);
    EXPECT_EQ(AddAtomW(QString()), 0);
    // The buffer is preset, so any write for the unknown atom 0 would show.
    buffer[0] = u'z';
    EXPECT_EQ(GetAtomNameW(0, buffer, 260), 0u);
    EXPECT_EQ(buffer[0], u'z') << "an unknown atom leaves the buffer alone";
}
