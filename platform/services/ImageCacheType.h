#pragma once

// Where a picture came from.
enum class ImageCacheType { None, Disk, Memory };
