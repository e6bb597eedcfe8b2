#pragma once
// The command line: gridfold [--new-window] [PATH|URI]...
#include <QByteArray>
#include <QList>
#include <QString>

#include "navigation/places/Places.h"

struct TCommandLine {
    bool Help = false;
    bool Version = false;
    bool NewWindow = false;
    QList<TPlace> Places;
    // Options not known, each told on one line of standard error and otherwise ignored.
    QList<QByteArray> Unknown;
};

// Reads the arguments after the program's name, as raw bytes; "--" ends the options.
TCommandLine ParseCommandLine(const QList<QByteArray>& arguments, const QByteArray& workingFolder,
                              const QByteArray& home);
// Only asks whether --help or --version is there, before anything else is set up.
bool AsksForHelpOrVersion(int argc, char** argv);
QString HelpText();
QString VersionText();
