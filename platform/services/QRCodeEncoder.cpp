/*
 * Turns text into a QR symbol with libqrencode and copies the result into a matrix that owns its
 * bytes. The local helpers map the class's own level and mode enums to the library's, which keeps
 * qrencode.h out of the header.
 */
#include "platform/services/QRCodeEncoder.h"

#include <qrencode.h>

namespace {

// H leaves the switch and shares the final return, so a value outside the enum also gets the
// highest correction level.
QRecLevel levelOf(QRCodeEncoder::Level level) {
  switch (level) {
    case QRCodeEncoder::Level::L:
      return QR_ECLEVEL_L;
    case QRCodeEncoder::Level::M:
      return QR_ECLEVEL_M;
    case QRCodeEncoder::Level::Q:
      return QR_ECLEVEL_Q;
    case QRCodeEncoder::Level::H:
      break;
  }
  return QR_ECLEVEL_H;
}

QRencodeMode modeOf(QRCodeEncoder::Mode mode) {
  switch (mode) {
    case QRCodeEncoder::Mode::Numeric:
      return QR_MODE_NUM;
    case QRCodeEncoder::Mode::AlphaNumeric:
      return QR_MODE_AN;
    case QRCodeEncoder::Mode::Kanji:
      return QR_MODE_KANJI;
    case QRCodeEncoder::Mode::EightBit:
      break;
  }
  return QR_MODE_8;
}

}  // namespace

std::optional<QRCodeMatrix> QRCodeEncoder::encodeString(const std::string& text, int version, Level level, Mode hint,
                                                        bool caseSensitive) {
  // QR versions run from 1 to 40; 0 leaves the choice to the library.
  if (text.empty() || version < 0 || version > 40) return std::nullopt;
  QRcode* code = nullptr;
  // On this branch the mode hint and `caseSensitive` play no part.
  if (text.find('\0') != std::string::npos) {
    // encodeString stops at a zero byte; bytes go through the data form whole.
    code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                             version, levelOf(level));
  } else {
    code = QRcode_encodeString(text.c_str(), version, levelOf(level), modeOf(hint), caseSensitive ? 1 : 0);
  }
  if (!code) return std::nullopt;
  QRCodeMatrix matrix;
  matrix.version = code->version;
  matrix.width = code->width;
  // Copied before QRcode_free, which releases the module bytes together with the symbol.
  matrix.data.assign(code->data, code->data + static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
  QRcode_free(code);
  return matrix;
}
