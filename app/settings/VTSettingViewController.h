#pragma once

#include <memory>

#include "app/core/VTViewController.h"

// The mine tab's root screen, the initial screen of the storyboard "MySettingVC". So far it has
// what the shell calls of it; the header card and the entries come with the settings subsystem.
class VTSettingViewController final : public VTViewController {
 public:
  static constexpr const char* kStoryboard = "MySettingVC";
  static std::shared_ptr<VTSettingViewController> create() { return std::make_shared<VTSettingViewController>(); }
  static void registerStoryboard();

  void viewDidLoad() override;
};
