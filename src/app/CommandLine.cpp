/*
 * Turns the raw argument bytes into a TCommandLine, where each argument is the "--" marker, an
 * option or a place, and places are resolved through PlaceFromArgument against the working folder
 * and home. AsksForHelpOrVersion reads argv alone, so help or version can be answered before
 * anything is set up. HelpText and VersionText give the text to print.
 */
#include "app/CommandLine.h"

namespace {
// A lone "-" has size 1, so it is no option and falls through as a place.
bool IsOption(const QByteArray& argument) {
    return argument.size() > 1 && argument.startsWith('-');
}
}  // namespace

TCommandLine ParseCommandLine(const QList<QByteArray>& arguments, const QByteArray& workingFolder,
                              const QByteArray& home) {
    TCommandLine line;
    // After the first "--", every later argument is a place, even another "--" or one that starts
    // with a dash.
    bool options = true;
    for (const QByteArray& argument : arguments) {
        if (options && argument == "--") {
            options = false;
        } else if (options && IsOption(argument)) {
            // A repeated option only sets its flag again; unknown options are kept in the order
            // given.
            if (argument == "--help" || argument == "-h")
                line.Help = true;
            else if (argument == "--version")
                line.Version = true;
            else if (argument == "--new-window")
                line.NewWindow = true;
            else
                line.Unknown.append(argument);
        } else {
            line.Places.append(PlaceFromArgument(argument, workingFolder, home));
        }
    }
    return line;
}

// Starts at 1 to skip the program's name and stops at "--", so "-- --help" names a place and does
// not ask for help; an unknown option before "--help" does not stop the scan.
bool AsksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            return false;
        if (argument == "--help" || argument == "-h" || argument == "--version")
            return true;
    }
    return false;
}

QString HelpText() {
    return QStringLiteral(
        "Usage: gridfold [--new-window] [PATH|URI]...\n"
        "Browse up to six folders side by side.\n"
        "\n"
        "Each folder opens in a pane of its own, from the first pane on; a file opens its\n"
        "folder with the file selected. A path may be absolute, relative or start with ~;\n"
        "file:// and trash:/// URIs are understood, and so are folders on other machines\n"
        "(sftp://, smb://, ftp://, dav://, davs://). When Gridfold is already running, the\n"
        "places open in its window, in the active pane and the ones after it.\n"
        "\n"
        "  --new-window  open a window of its own even when Gridfold is running\n"
        "                (only the first window saves its settings)\n"
        "  -h, --help    show this help and exit\n"
        "  --version     show the version and exit\n");
}

QString VersionText() {
    // GRIDFOLD_VERSION is joined to the literals around it by the preprocessor, so it must be
    // defined as a string literal.
    return QStringLiteral("gridfold " GRIDFOLD_VERSION "\n");
}
