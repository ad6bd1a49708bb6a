/*
 * Declares the controller behind the workbench screen, which is its own table data source, table
 * delegate, bar delegate and tile delegate. The load methods start requests, the notification
 * handlers receive the answers, and the config methods store them in the Value members that the
 * table callbacks read. The views and the timer are created in viewDidLoad, so their accessors
 * return null before it has run.
 */
#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "app/workbench/AppItemView.h"
#include "app/workbench/NaView.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class NSTimer;
class UIImageView;
class UILabel;
class UITableView;

// The workbench tab: the bar, the tip over its picture, the often-used card (or the invitation to
// add functions) and one card of app tiles per group. Shows the caches first, then the server's
// answers; reloads every 300 s in the foreground, on becoming active and on pull to refresh.
class MicroAppViewController final : public VTViewController,
                                     public UITableViewDataSource,
                                     public UITableViewDelegate,
                                     public NaViewDelegate,
                                     public AppItemViewDelegate {
 public:
  static constexpr double kReloadInterval = 300;
  // The more tile comes on top of this, so the card holds at most eight real tiles before fillers.
  static constexpr std::size_t kMaxOften = 7;
  // Whoever changes the often-used functions posts this to make the screen ask for them again.
  static constexpr const char* kOftenUsedChangedNotification = "NotificationMyOftenUsedChanged";
  static constexpr const char* kOftenEvent = "20000_00_06";

  // Creates the controller under a shared_ptr, which self() depends on.
  static std::shared_ptr<MicroAppViewController> create() { return std::make_shared<MicroAppViewController>(); }
  ~MicroAppViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  UIStatusBarStyle preferredStatusBarStyle() const override;

  void loadData();
  void requestAppList();
  void requestGetMyOften();
  // Reads the cached app list into the table; it sends no request.
  void refreshTbl();
  void initMyOften();
  void actionRequestAppListFinish(const NSNotification& notification);
  void requestMyOftenReponse(const NSNotification& notification);
  // Takes the inner data object with "tip" and "group", not the whole answer.
  void configData(const Value& data);
  // Takes the bare list of functions; the more tile and the fillers are added inside.
  void configMyOftenUsed(const Value& modules);
  void setWisdomText();
  void initTimer();
  void actionEnterBackground(const NSNotification& notification);
  void actionBecomeActive(const NSNotification& notification);
  // Opens the start-page app 0.1 s later (the shell's start-page routing).
  void openLightApp(const Value& record);
  void cell_often_click(const Value& item);
  void openOftenUsedView();
  void addOftenUsedClick() { openOftenUsedView(); }
  void bgClick();

  // NaViewDelegate
  void NaLeft() override;
  // AppItemViewDelegate
  void appItemClick(UITapGestureRecognizer& tap, NSInteger type, const NSIndexPath& indexPath) override;

  // UITableViewDataSource / UITableViewDelegate
  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  const Value& dicTip() const { return dicTip_; }
  const Value& arrGroup() const { return arrGroup_; }
  const Value& arrOften() const { return arrOften_; }
  const Value& dicRoot() const { return dicRoot_; }
  const std::shared_ptr<NaView>& NavView() const { return navView_; }
  const std::shared_ptr<UILabel>& lblWisdom() const { return lblWisdom_; }
  const std::shared_ptr<UITableView>& tbl() const { return tbl_; }
  NSInteger statusBarFlag() const { return statusBarFlag_; }
  const std::shared_ptr<UIImageView>& imageViewBgBlue() const { return imageViewBgBlue_; }
  const std::shared_ptr<UIImageView>& imageViewBgGray() const { return imageViewBgGray_; }
  const std::shared_ptr<NSTimer>& timer() const { return timer_; }

  // Public because std::make_shared in create() has to reach it.
  MicroAppViewController() = default;

 private:
  std::shared_ptr<MicroAppViewController> self();
  CGFloat barHeight() const;

  // The last tip received, also handed to the share card. It stays an empty object until one
  // arrives.
  Value dicTip_ = Value::object();
  // Group i is shown in table section i + 1.
  Value arrGroup_ = Value::array();
  // Holds what the card shows, including the more tile and fillers, so its size is not the number
  // of functions. Empty means the invitation row is shown.
  Value arrOften_ = Value::array();
  // The whole parsed app list answer, from the cache or the server, or null if it could not be
  // read.
  Value dicRoot_;
  // Keeps a plain pointer back to this controller, which the destructor clears.
  std::shared_ptr<NaView> navView_;
  std::shared_ptr<UILabel> lblWisdom_;
  std::shared_ptr<UITableView> tbl_;
  // Nonzero asks for light status bar text over the picture, 0 for the default style over the
  // white bar.
  NSInteger statusBarFlag_ = 1;
  std::shared_ptr<UIImageView> imageViewBgBlue_;
  std::shared_ptr<UIImageView> imageViewBgGray_;
  // Null while the app is in the background; initTimer starts a timer only when this is null.
  std::shared_ptr<NSTimer> timer_;
};
