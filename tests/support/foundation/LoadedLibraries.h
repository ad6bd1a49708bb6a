#pragma once

#include <string>

// Whether this process has a library whose file name contains `file` mapped ("libchengfan-codes.so").
bool libraryMapped(const std::string& file);
