#pragma once

#include <memory>
#include <utility>

#include "platform/foundation/DispatchQueue.h"

// A hold on a screen for work on another queue. Screens and their views are released on the main
// thread only: when the last copy of the hold goes away elsewhere, the screen is handed to the main
// queue, which lets go of it there.
template <class T>
std::shared_ptr<T> releasedOnMain(std::shared_ptr<T> strong) {
  T* raw = strong.get();
  if (!raw) return nullptr;
  return std::shared_ptr<T>(raw, [strong = std::move(strong)](T*) mutable {
    if (DispatchQueue::main().isCurrent()) {
      strong.reset();
    } else {
      DispatchQueue::main().async([held = std::move(strong)] {});
    }
  });
}
