#include "kernel_host/root_devices.h"

#include <fstream>

#include "base/files.h"
#include "base/sysroot.h"
#include "vizorido/vizorido.h"

namespace tavrin::kernel_host {

std::filesystem::path RootDevicesFile() { return base::sysroot::Root() / "devices" / "root"; }

std::vector<std::string> LoadRootDevices() {
  std::ifstream in(RootDevicesFile());
  if (!in) return {vizorido::kHardwareId};
  std::vector<std::string> ids;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

void SaveRootDevices(const std::vector<std::string>& hardwareIds) {
  // Written by our user alone, whatever the umask: the list names the devices the host makes.
  base::files::MakeFolders(RootDevicesFile().parent_path());
  std::string text;
  for (const auto& id : hardwareIds) text += id + "\n";
  base::files::ReplaceContents(RootDevicesFile(), text);
}

}  // namespace tavrin::kernel_host
