/*
 * Runs the band above a scroll view's content that is pulled down to refresh. Offset changes
 * during a drag switch it between idle and pulling, letting go while pulling starts refreshing,
 * and setState then adds the top inset and, if needed, scrolls the band into view. When refreshing
 * ends the time is stored under the header's key and the inset is returned. updateLook picks what
 * is seen for each state: pictures if there are some, otherwise the arrow or the spinner.
 */
#include "platform/uikit/RefreshHeader.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"

namespace {
// One table for the whole process, held in memory only. Headers with the same key share a time,
// and a header created later under that key shows it at once.
std::map<std::string, Clock::time_point>& lastUpdates() {
  static std::map<std::string, Clock::time_point> times;
  return times;
}

// A downward arrow; turned over once the header is pulled far enough.
class RefreshArrow final : public UIView {
 public:
  static std::shared_ptr<RefreshArrow> create() { return construct<RefreshArrow>(CGRectMake(0, 0, 15, 40)); }
  UIColor color = UIColor::colorWithWhite(0.4, 1);
  // In the 15 by 40 frame the shaft runs from y 4 to 35 and the head joins (1, 28), (7.5, 36) and
  // (14, 28). The colour is read while drawing, so a change needs setNeedsDisplay.
  void drawRect(const CGRect&) override {
    const CGRect b = bounds();
    const CGFloat mid = b.size.width / 2;
    UIBezierPath path = UIBezierPath::bezierPath();
    path.moveToPoint({mid, 4});
    path.addLineToPoint({mid, b.size.height - 5});
    path.moveToPoint({1, b.size.height - 12});
    path.addLineToPoint({mid, b.size.height - 4});
    path.addLineToPoint({b.size.width - 1, b.size.height - 12});
    path.setLineWidth(2);
    CGContextSetStrokeColorWithColor(UIGraphicsGetCurrentContext(), color);
    path.stroke();
  }
};
}  // namespace

std::shared_ptr<RefreshHeader> RefreshHeader::headerWithRefreshingBlock(Block block) {
  auto header = construct<RefreshHeader>(CGRectMake(0, 0, 320, kHeight));
  header->setRefreshingBlock(std::move(block));
  return header;
}

// Returns the first header among the subviews, or null if there is none.
std::shared_ptr<RefreshHeader> RefreshHeader::headerOf(const UIScrollView& scrollView) {
  for (const auto& sub : scrollView.subviews()) {
    if (auto header = std::dynamic_pointer_cast<RefreshHeader>(sub)) return header;
  }
  return nullptr;
}

void RefreshHeader::initWithFrame(const CGRect& frame) {
  RefreshComponent::initWithFrame(frame);
  setTitle("下拉可以刷新", RefreshStateIdle);
  setTitle("松开立即刷新", RefreshStatePulling);
  setTitle("正在刷新数据中...", RefreshStateRefreshing);
  lastUpdatedTimeLabel_ = UILabel::create();
  lastUpdatedTimeLabel_->setFont(UIFont::systemFontOfSize(12));
  lastUpdatedTimeLabel_->setTextColor(UIColor::colorWithWhite(0.5, 1));
  lastUpdatedTimeLabel_->setTextAlignment(NSTextAlignmentCenter);
  addSubview(lastUpdatedTimeLabel_);
  arrow_ = RefreshArrow::create();
  addSubview(arrow_);
  spinner_ = UIActivityIndicatorView::createWithStyle(UIActivityIndicatorViewStyleGray);
  addSubview(spinner_);
  pictures_ = UIImageView::create();
  pictures_->setHidden(true);
  addSubview(pictures_);
  // Comes after all the subviews exist, because updateLook uses the spinner and the picture view
  // as soon as arrow_ is set.
  setState(RefreshStateIdle);
  updateLastUpdatedText();
}

// Switches to the time stored under the new key; times under other keys stay in the table.
void RefreshHeader::setLastUpdatedTimeKey(const std::string& key) {
  lastUpdatedTimeKey_ = key;
  updateLastUpdatedText();
}

std::optional<Clock::time_point> RefreshHeader::lastUpdatedTime() const {
  const auto it = lastUpdates().find(lastUpdatedTimeKey_);
  if (it == lastUpdates().end()) return std::nullopt;
  return it->second;
}

void RefreshHeader::updateLastUpdatedText() {
  const auto when = lastUpdatedTime();
  if (!when) {
    lastUpdatedTimeLabel_->setText("最后更新：无记录");
    return;
  }
  const NSCalendar calendar = NSCalendar::currentCalendar();
  const auto now = NSDate::date();
  // The full date is the fallback. A refresh at 09:05 reads "今天 09:05" on the same day and "03-05
  // 09:05" later that year if it was on 5 March. One made on 31 December gets the full date on 1
  // January, because the years differ. The quotes around 今天 make the formatter copy it literally.
  std::string format = "yyyy-MM-dd HH:mm";
  if (calendar.isDateInToday(*when)) {
    format = "'今天' HH:mm";
  } else if (calendar.components(*when).year == calendar.components(now).year) {
    format = "MM-dd HH:mm";
  }
  lastUpdatedTimeLabel_->setText("最后更新：" + NSDateFormatter(format).stringFromDate(*when));
}

// Takes effect at once if the state is the current one. An empty list counts as no pictures and
// brings back the arrow and spinner.
void RefreshHeader::setImages(std::vector<std::shared_ptr<UIImage>> images, RefreshState state) {
  images_[state] = std::move(images);
  updateLook();
}

void RefreshHeader::setArrowColor(const UIColor& color) {
  // The cast relies on initWithFrame having made arrow_ as a RefreshArrow.
  static_cast<RefreshArrow&>(*arrow_).color = color;
  arrow_->setNeedsDisplay();
}

void RefreshHeader::placeInScrollView() {
  auto scroll = scrollView();
  if (!scroll) return;
  // The band lies directly above the content's origin, from -54 to 0, so it is out of sight until
  // the content is pulled down.
  setFrame(CGRectMake(0, -kHeight, scroll->bounds().size.width, kHeight));
}

void RefreshHeader::setState(RefreshState state) {
  // Read before the base class replaces it, as entering and leaving the refreshing state need
  // different steps.
  const RefreshState old = this->state();
  RefreshComponent::setState(state);
  auto scroll = scrollView();
  if (!scroll || old == state) return;
  if (state == RefreshStateRefreshing) {
    setInsetChange(kHeight, 0);
    // Started by code: bring the band into view.
    const CGFloat shown = -(originalInset().top + kHeight);
    if (!scroll->isDragging() && scroll->contentOffset().y > shown) {
      scroll->setContentOffset({scroll->contentOffset().x, shown}, true);
    }
    runRefreshingBlockLater();
  } else if (old == RefreshStateRefreshing) {
    // Recorded whenever refreshing ends, as no outcome is passed in, and before the text below
    // reads it back.
    lastUpdates()[lastUpdatedTimeKey_] = NSDate::date();
    updateLastUpdatedText();
    setInsetChange(0, 0);
    // The resting offset without the band: in the example a list at -118 returns to -64.
    const CGFloat top = -originalInset().top;
    if (!scroll->isDragging() && scroll->contentOffset().y < top)
      scroll->setContentOffset({scroll->contentOffset().x, top}, true);
  }
}

// Pictures for the current state replace both the arrow and the spinner.
void RefreshHeader::updateLook() {
  if (!arrow_) return;
  const auto frames = images_.find(state());
  const bool pictures = frames != images_.end() && !frames->second.empty();
  pictures_->setHidden(!pictures);
  if (pictures) {
    // Ends an animation left from an earlier state before the new frames are chosen.
    pictures_->stopAnimating();
    if (state() == RefreshStateRefreshing && frames->second.size() > 1) {
      pictures_->setAnimationImages(frames->second);
      // Each frame lasts a tenth of a second, so 8 frames take 0.8 seconds a round.
      pictures_->setAnimationDuration(0.1 * static_cast<double>(frames->second.size()));
      pictures_->startAnimating();
    }
    // Also set while animating, because layoutSubviews takes the picture view's size from this
    // image.
    pictures_->setImage(frames->second.front());
  }
  arrow_->setHidden(pictures || state() == RefreshStateRefreshing);
  // Half a turn makes the arrow point up while letting go would start a refresh.
  arrow_->setTransform(state() == RefreshStatePulling ? CGAffineTransformMakeRotation(M_PI)
                                                      : CGAffineTransformIdentity);
  if (!pictures && state() == RefreshStateRefreshing) {
    spinner_->startAnimating();
  } else {
    spinner_->stopAnimating();
  }
}

// Pulling down makes the offset smaller, so the comparisons run opposite to the footer's. With a
// top inset of 64 the band appears below -64; -119 switches to pulling, and -118 or more switches
// back to idle. Only dragging changes the state, not the list's own motion afterwards.
void RefreshHeader::scrollViewDidChangeContentOffset(UIScrollView& scroll) {
  if (state() == RefreshStateRefreshing) return;
  const CGFloat offsetY = scroll.contentOffset().y;
  const CGFloat happen = -originalInset().top;
  if (offsetY > happen) return;
  const CGFloat pulling = happen - kHeight;
  if (!scroll.isDragging()) return;
  if (state() == RefreshStateIdle && offsetY < pulling) {
    setState(RefreshStatePulling);
  } else if (state() == RefreshStatePulling && offsetY >= pulling) {
    setState(RefreshStateIdle);
  }
}

// The band's height and y are fixed, so this only brings its width in line with the scroll view.
void RefreshHeader::scrollViewDidChangeContentSize(UIScrollView&) { placeInScrollView(); }

void RefreshHeader::scrollViewWillEndDragging(UIScrollView&) {
  if (state() == RefreshStatePulling) beginRefreshing();
}

void RefreshHeader::layoutSubviews() {
  const CGRect b = bounds();
  const bool timeShown = !lastUpdatedTimeLabel_->isHidden();
  const bool stateShown = !stateLabel()->isHidden();
  if (stateShown && timeShown) {
    // In a band 54 high the state takes 6 to 27 and the time 27 to 48. If either label is hidden,
    // both get the whole band, which centres the one still seen.
    stateLabel()->setFrame(CGRectMake(0, 6, b.size.width, b.size.height / 2 - 6));
    lastUpdatedTimeLabel_->setFrame(CGRectMake(0, b.size.height / 2, b.size.width, b.size.height / 2 - 6));
  } else {
    stateLabel()->setFrame(b);
    lastUpdatedTimeLabel_->setFrame(b);
  }
  // The arrow and spinner sit left of the text; pictures sit in the middle when the labels are hidden.
  CGFloat textWidth = 0;
  if (stateShown) textWidth = std::max(textWidth, stateLabel()->sizeThatFits(b.size).width);
  if (timeShown) textWidth = std::max(textWidth, lastUpdatedTimeLabel_->sizeThatFits(b.size).width);
  // With text 140 wide in a band of 320 the icons are centred at 160 - 70 - 20 = 70. A hidden
  // label adds no width, and without text they move to the middle.
  const CGFloat iconX = textWidth > 0 ? b.size.width / 2 - textWidth / 2 - 20 : b.size.width / 2;
  arrow_->setCenter({iconX, b.size.height / 2});
  spinner_->setCenter({iconX, b.size.height / 2});
  // Pictures keep their natural size and are centred on the band's height, even if they are taller
  // than it.
  if (auto image = pictures_->image()) {
    const CGSize size = image->size();
    const CGFloat x = textWidth > 0 ? iconX - size.width / 2 : (b.size.width - size.width) / 2;
    pictures_->setFrame(CGRectMake(x, (b.size.height - size.height) / 2, size.width, size.height));
  }
}
