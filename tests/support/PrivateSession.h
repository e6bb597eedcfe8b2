#pragma once
// Tests of remote places run on a session bus of their own, with GVfs's daemon started on it by
// D-Bus activation, so that nothing of the machine's own session (its mounts, its keyring) is
// touched. The bus must be there before GIO first looks for GVfs, so the test program starts
// itself again under dbus-run-session, with a runtime folder of its own that is removed after.
//
// The session's environment, which the bus hands to GVfs's daemon and through it to ssh:
//   XDG_RUNTIME_DIR  the folder of this run;
//   SSH_AUTH_SOCK    the socket of the run's ssh-agent (started by the sftp server fixture);
//   PATH             the run's bin folder first: its ssh keeps known hosts in the test's folder.
#include <QByteArray>

// Runs the program again inside a private session and answers its exit status; -1 when this
// process goes on itself (it is the one inside, it lists tests, or dbus-run-session is missing).
int RunInPrivateSession(int argc, char** argv);
// This process runs inside a private session.
bool InPrivateSession();
// The session's runtime folder and the bin folder that comes first in its PATH.
QByteArray PrivateRuntimeFolder();
QByteArray PrivateBinFolder();
