// The framework's exceptions: thrown by pointer and freed with Delete by whoever catches them.
#pragma once
#include "mfc/object.h"

class CException : public CObject {
  DECLARE_DYNAMIC(CException)

 public:
  // Exceptions handed out by pointer are freed with Delete.
  void Delete() { delete this; }
  // The text of the failure; FALSE when there is none.
  virtual BOOL GetErrorMessage(LPSTR text, UINT size, UINT* helpContext = nullptr) const;
};

// Out of memory, or of a resource the framework cannot go on without.
class CMemoryException : public CException {
  DECLARE_DYNAMIC(CMemoryException)
};

// Throws a new CMemoryException*; never returns.
[[noreturn]] void AfxThrowMemoryException();
