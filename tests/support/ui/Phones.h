#pragma once

#include <ostream>

#include "platform/uikit/UIScreen.h"

// The four phones a screen's layout is looked at on: the narrow, the common, the one with the sensor
// housing and the wide one with it.
struct TestPhone {
  UIScreenModel model;
  const char* name;
};
inline void PrintTo(const TestPhone& phone, std::ostream* out) { *out << phone.name; }
inline constexpr TestPhone kTestPhones[] = {{UIScreenModel::Phone320x568, "320x568"},
                                            {UIScreenModel::Phone375x667, "375x667"},
                                            {UIScreenModel::Phone375x812, "375x812"},
                                            {UIScreenModel::Phone414x896, "414x896"}};
