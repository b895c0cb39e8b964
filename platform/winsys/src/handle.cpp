#include "winsys/handle.h"

#include "winsys/sync.h"

BOOL CloseHandle(HANDLE handle) {
  if (!tavrin::RemoveHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
