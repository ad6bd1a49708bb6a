#pragma once

#include <string>

// The application's own modules (lib<name>.so): code whose libraries would cost every start is
// loaded when it is first used.
namespace LoadableModule {

// The folder to load the module `name` ("chengfan-codes") from: $CHENGFAN_MODULE_DIR when set;
// else the executable's folder, where the build and an installation put the modules, unless the
// module is not there (a test program's folder), then the folder this build puts them in.
std::string folder(const std::string& name);

}  // namespace LoadableModule
