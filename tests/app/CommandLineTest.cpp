// The command line: options, places and what is ignored.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "support/Printers.h"

namespace {
// A fixed working folder and home: relative places resolve against /work/here, and ~ resolves
// against /home/me.
TCommandLine Parse(const QList<QByteArray>& arguments) {
    return ParseCommandLine(arguments, "/work/here", "/home/me");
}

// Only the resolved paths of the places are compared.
QList<QByteArray> Paths(const TCommandLine& line) {
    QList<QByteArray> paths;
    for (const TPlace& place : line.Places) paths << place.Path;
    return paths;
}
}  // namespace

TEST(CommandLine, OptionsAndPlaces) {
    struct TCase {
        QList<QByteArray> Arguments;
        bool Help, Version, NewWindow;
        QList<QByteArray> Paths;
        QList<QByteArray> Unknown;
    };
    // Unknown options are gathered in order and do not stop the places after them. A lone "-" is
    // taken as a relative path, not as an option.
    const TCase cases[] = {
        {{}, false, false, false, {}, {}},
        {{"~/Music", "Pictures/photo.jpg"},
         false,
         false,
         false,
         {"/home/me/Music", "/work/here/Pictures/photo.jpg"},
         {}},
        {{"--help"}, true, false, false, {}, {}},
        {{"-h"}, true, false, false, {}, {}},
        {{"--version"}, false, true, false, {}, {}},
        {{"--new-window", "/srv"}, false, false, true, {"/srv"}, {}},
        {{"--frobnicate", "/srv", "-x"}, false, false, false, {"/srv"}, {"--frobnicate", "-x"}},
        // After "--" everything is a place, even what looks like an option.
        {{"--", "--new-window", "-"},
         false,
         false,
         false,
         {"/work/here/--new-window", "/work/here/-"},
         {}},
        {{"-"}, false, false, false, {"/work/here/-"}, {}},
    };
    for (const TCase& c : cases) {
        const TCommandLine line = Parse(c.Arguments);
        // The joined arguments label a failing case.
        const std::string what = QByteArrayList(c.Arguments).join(' ').toStdString();
        EXPECT_EQ(line.Help, c.Help) << what;
        EXPECT_EQ(line.Version, c.Version) << what;
        EXPECT_EQ(line.NewWindow, c.NewWindow) << what;
        EXPECT_EQ(Paths(line), c.Paths) << what;
        EXPECT_EQ(line.Unknown, c.Unknown) << what;
    }
}

TEST(CommandLine, HelpOrVersionIsSeenBeforeAnythingElseUntilTheEndOfOptions) {
    struct TCase {
        std::vector<const char*> Arguments;
        bool Asks;
    };
    // The program name comes first, as in argv. A help or version option still counts after a
    // place, but not after "--", and "--helpful" is no match for --help.
    const TCase cases[] = {
        {{"gridfold"}, false},
        {{"gridfold", "/srv", "--version"}, true},
        {{"gridfold", "-h"}, true},
        {{"gridfold", "--", "--help"}, false},
        {{"gridfold", "--helpful"}, false},
    };
    for (const TCase& c : cases) {
        std::vector<char*> argv;
        // const_cast only to build a char* array in argv's shape; the strings are not written to.
        for (const char* a : c.Arguments) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(AsksForHelpOrVersion(int(argv.size()), argv.data()), c.Asks)
            << c.Arguments.size();
    }
    // Both texts start with the program name, so the output names it.
    EXPECT_TRUE(HelpText().startsWith(QStringLiteral("Usage: gridfold")));
    EXPECT_TRUE(VersionText().startsWith(QStringLiteral("gridfold ")));
}
