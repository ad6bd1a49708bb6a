#pragma once

#include <optional>
#include <string>

#include "platform/services/QRCodeMatrix.h"

// Text to a QR symbol with libqrencode.
class QRCodeEncoder final {
 public:
  enum class Level { L, M, Q, H };
  enum class Mode { Numeric, AlphaNumeric, EightBit, Kanji };

  // Version 0 takes the smallest symbol that fits. Nothing for an empty text or one that does not fit.
  static std::optional<QRCodeMatrix> encodeString(const std::string& text, int version = 0, Level level = Level::H,
                                                  Mode hint = Mode::EightBit, bool caseSensitive = true);

  QRCodeEncoder() = delete;
};
