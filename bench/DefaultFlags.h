#pragma once

#include <string>
#include <vector>

// The command line with each of `defaults` ("--name=value") put in front unless a flag of that name is
// given. The strings of `defaults` must outlive the result; the result ends with a null pointer.
inline std::vector<char*> withDefaultFlags(int argc, char** argv, std::vector<std::string>& defaults) {
  std::vector<char*> args(argv, argv + argc);
  for (std::string& flag : defaults) {
    const std::string name = flag.substr(0, flag.find('='));
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind(name, 0) == 0;
    if (!given) args.insert(args.begin() + 1, flag.data());
  }
  args.push_back(nullptr);
  return args;
}
