#pragma once

// Who applies the level that the font-size sheet chose.
class AdjustFontSizeVCDelegate {
 public:
  virtual ~AdjustFontSizeVCDelegate() = default;

  virtual void setHtmlFontSize(long level) = 0;
};
