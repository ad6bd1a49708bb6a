#pragma once

#include <string>

// The one place tests leave files for a person to look at (rendered screens): a folder under the
// build tree, made on first use and named once in the log. `name` may hold sub-folders, which are
// made too. Returns the full path of the file to write.
std::string testOutputPath(const std::string& name);
std::string testOutputDirectory();
