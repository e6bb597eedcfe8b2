#pragma once
// The dialogs that answer a mount's questions: user name, password and domain with "Remember
// password", or a choice such as the host-key question of a new sftp host (its fingerprint shown
// on its own line). Each opens over the active window without blocking the event loop; Cancel,
// Escape or closing it cancels the question, and a question the mount takes back closes its
// dialog.
#include "shell/remote/RemoteMount.h"

// The program's answerer of mount questions.
IMountQuestions& MountDialogs();

// The objects' names, for tests that find and answer the dialogs.
inline constexpr char MountPasswordDialogName[] = "MountPasswordDialog";
inline constexpr char MountChoiceDialogName[] = "MountChoiceDialog";
