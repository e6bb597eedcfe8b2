#pragma once
// Carrying a file's extended attributes over to its copy: the owner's own (user.*) and the POSIX
// access lists (system.posix_acl_access, and system.posix_acl_default on folders). Other name
// spaces (security.*, trusted.*) belong to the system and stay behind.
#include <QByteArray>

// Copies from the open source to the open target (regular files). Answers 0, or the errno of a
// failure; a target whose file system takes no extended attributes, or not this kind, is no
// failure (it simply keeps none).
int CopyExtendedAttributes(int sourceFd, int targetFd);
// The same by path, for folders; symbolic links are not followed.
int CopyExtendedAttributes(const QByteArray& source, const QByteArray& target);
