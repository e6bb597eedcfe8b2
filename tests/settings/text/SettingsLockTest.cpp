// One keeper per settings file: the first holder keeps it until it lets go.
#include <gtest/gtest.h>

#include <memory>

#include "settings/text/SettingsLock.h"
#include "support/TempDir.h"

// The first lock on a path holds; a second on the same path does not; a lock on another path holds
// on its own; once the first is destroyed, a new one on the path holds again.
TEST(SettingsLock, TheFirstHolderKeepsTheFileUntilItLetsGo) {
    TTempDir dir;
    const QString file = dir.FilePath(QStringLiteral("gridfold.ini"));
    const QString other = dir.FilePath(QStringLiteral("elsewhere/gridfold.ini"));
    // Kept on the heap so that reset() can release it mid-test, while second and unrelated are
    // released by leaving their block.
    auto first = std::make_unique<TSettingsLock>(file);
    EXPECT_TRUE(first->Held());
    {
        TSettingsLock second(file);
        EXPECT_FALSE(second.Held()) << "a second keeper of the same file";
        TSettingsLock unrelated(other);
        EXPECT_TRUE(unrelated.Held()) << "another file has its own keeper";
    }
    first.reset();
    TSettingsLock next(file);
    EXPECT_TRUE(next.Held()) << "the file is free again once the first let go";
    // Different settings files map to different lock paths, which is why unrelated could hold
    // alongside first.
    EXPECT_NE(TSettingsLock::LockPathFor(file), TSettingsLock::LockPathFor(other));
}
