#pragma once

#include <memory>

class UIImage;

// A picture of random pixels (one seed, so the same each time): noise does not compress, so its JPEG
// stays large at every quality.
std::shared_ptr<UIImage> noisePicture(int width, int height);
