#pragma once
// A fake application registered under a private XDG tree: it takes text/plain and records each
// file it is asked to open, so no real application of the machine ever starts.
//
// GIO reads the XDG variables once, at its first use: a test file calls FakeOpenerRoot() from a
// namespace-scope initialiser, so they are set before main runs.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdlib>

inline QString FakeOpenerRoot() {
    static const QString root = [] {
        char pattern[] = "/tmp/gridfold-xdg-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        const QString dir = QString::fromLocal8Bit(made ? made : "/tmp");
        QDir().mkpath(dir + "/data/applications");
        QDir().mkpath(dir + "/config");
        QDir().mkpath(dir + "/sys");
        // The MIME database stays the machine's; the applications are only ours.
        QFile::link(QStringLiteral("/usr/share/mime"), dir + "/sys/mime");
        const QString script = dir + "/fake-open.sh";
        QFile s(script);
        s.open(QIODevice::WriteOnly);
        s.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + QFile::encodeName(dir) + "/opened\"\n");
        s.close();
        s.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile app(dir + "/data/applications/gridfold-fake-open.desktop");
        app.open(QIODevice::WriteOnly);
        app.write("[Desktop Entry]\nType=Application\nName=Fake Open\nExec=" +
                  QFile::encodeName(script) + " %f\nMimeType=text/plain;\n");
        app.close();
        QFile list(dir + "/config/mimeapps.list");
        list.open(QIODevice::WriteOnly);
        list.write("[Default Applications]\ntext/plain=gridfold-fake-open.desktop\n");
        list.close();
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir + "/data"));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dir + "/sys"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir + "/config"));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir + "/config"));
        return dir;
    }();
    return root;
}

// What the fake application was asked to open, a path a line.
inline QByteArray FakeOpened() {
    QFile f(FakeOpenerRoot() + "/opened");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
