#include "mfc/exception.h"

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)

BOOL CException::GetErrorMessage(LPSTR text, UINT size, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  if (text && size) *text = '\0';
  return FALSE;
}

void AfxThrowMemoryException() { throw new CMemoryException; }
