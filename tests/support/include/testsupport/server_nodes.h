// The server nodes a program's kernel host needs, announced to the enumerator as the administration
// program announces them. Header only, and no test framework: the USB bench and the fuzz targets use it.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "pelkobus/busenum.h"
#include "testsupport/interfaces.h"
#include "winsys/file.h"
#include "winsys/ioctl.h"

namespace tavrin::test {

// A handle on the first interface of the class; INVALID_HANDLE_VALUE when there is none.
inline HANDLE OpenFirstInterfaceOf(const GUID& interfaceClass) {
  const std::string path = FirstInterfacePath(interfaceClass);
  return path.empty() ? INVALID_HANDLE_VALUE : CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The special server's node (where the control device lives), then a node for each server address given
// (network byte order), each announcement's answers taken; false when the enumerator could not be reached.
inline bool AnnounceServers(std::initializer_list<uint32_t> addresses) {
  HANDLE busEnum = OpenFirstInterfaceOf(GUID_DEVINTERFACE_BUSENUM);
  if (busEnum == INVALID_HANDLE_VALUE) return false;
  auto announce = [busEnum](uint32_t id, uint32_t address) {
    SERVER_ARRIVALREMOVAL_INFO r{};
    r.RequestId = id;
    r.Taken = 1;
    r.Length = SERVER_ARRIVALREMOVAL_INFO_LENGTH;
    r.Arrival = 1;
    r.ServerId = address ? 0x1000 + id : 0;
    r.ServerIp = address;
    r.DataPort = address ? 3240 : 0;
    r.Status = address ? ARRM_STATUS_PENDING : 0;
    DWORD bytes = 0;
    DeviceIoControl(busEnum, IOCTL_BUSENUM_SERVER_ARRIVALREMOVAL, &r, sizeof r, nullptr, 0, &bytes, nullptr);
    SERVER_ARRIVALREMOVAL_INFO answer{};
    do {
      if (!DeviceIoControl(busEnum, IOCTL_BUSENUM_GETSTATUS, &answer, sizeof answer, &answer, sizeof answer, &bytes, nullptr))
        return false;
    } while (answer.Status & ARRM_STATUS_MORE);
    return true;
  };
  bool ok = announce(SPECIAL_SERVER_REQUEST_ID, 0);
  uint32_t id = 1;
  for (uint32_t address : addresses) ok = ok && announce(id++, address);
  CloseHandle(busEnum);
  return ok;
}

}  // namespace tavrin::test
