#pragma once
// Where the desktop's well-known folders live on this system: the XDG user folders, the home
// trash, and the mounted volumes the Computer folder shows.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace ShellPaths {
QByteArray Home();
// The XDG desktop folder (the desktop's parsing name).
QByteArray Desktop();
QByteArray Documents();
QByteArray Pictures();
// XDG_TEMPLATES_DIR from user-dirs.dirs, else ~/Templates.
QByteArray Templates();
// The home trash and its two halves: where GIO trashes ($XDG_DATA_HOME/Trash, as GLib reads it
// once per process).
QByteArray TrashHome();
QByteArray TrashFiles();
QByteArray TrashInfo();
}  // namespace ShellPaths

struct TMountEntry {
    QByteArray MountPoint;  // raw bytes, unescaped
    QByteArray Source;
    QByteArray FileSystemType;
};

// Parses /proc/self/mountinfo text; malformed lines are skipped.
QList<TMountEntry> ParseMountInfo(const QByteArray& text);
// The volumes a desktop user expects to see: real file systems on user-facing mount points.
bool IsUserVisibleMount(const TMountEntry& entry);
// Every mount of this process (/proc/self/mountinfo), or what a source set below answers.
QList<TMountEntry> MountedFileSystems();
// The user-visible mounts of this process, "/" excluded (Computer lists it by itself).
QList<TMountEntry> UserVisibleMounts();
// Replaces the kernel's mount table (for tests); an empty function restores it. The source is
// called from worker threads as well. TMountMonitor::NotifyChanged tells the views.
void SetMountTableSource(std::function<QList<TMountEntry>()> source);
