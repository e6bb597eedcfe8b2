#pragma once
// A folder on another machine read as a folder on disk is: its items become nodes (names, keys,
// types by name) and reach the listing in batches. The items come through GIO (RemoteFiles.h).
#include <atomic>
#include <functional>

#include "shell/listing/FolderReader.h"

// Worker threads only. Reads the folder whose URI request.Directory holds; post receives each
// batch and, last, the final result, whose ErrorText says why a read failed or stopped short.
void ReadRemoteFolder(const TReadRequest& request, const std::atomic<bool>& stop,
                      const std::function<void(TReadResult)>& post);
