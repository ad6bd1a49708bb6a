/*
 * Table view helpers: a test for the end of the content, a picture layer behind the rows, and a
 * watermarked cell background.
 */
#include <cmath>

#include "app/core/Utility.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

bool Utility::isTableBottom(const UITableView& table) {
  const CGFloat frameHeight = table.frame().size.height;
  const CGFloat contentHeight = table.contentSize().height;
  if (frameHeight > contentHeight) return true;
  // Offsets can be fractional: content of 1000 in a frame of 600 counts as at the bottom from an
  // offset above 399.
  return std::fabs(contentHeight - table.contentOffset().y - frameHeight) < 1;
}

void Utility::addTableLayerWithFrame(const CGRect& frame, const std::shared_ptr<UIImage>& image, UITableView& table) {
  auto layer = CALayer::create();
  // Set before the frame, because changing the anchor afterwards would move the layer.
  layer->setAnchorPoint({0, 0});
  layer->setZPosition(-1);
  layer->setFrame(frame);
  layer->setContents(image);
  table.layer().addSublayer(layer);
}

void Utility::setWatermarkForCell(UITableViewCell& cell) {
  // Uses the cell's size at this moment, so the cell must be laid out first.
  const auto background = watermarkImage(getWhiteImageBySize(cell.frame().size), 16);
  cell.setBackgroundView(UIImageView::createWithImage(background));
}
