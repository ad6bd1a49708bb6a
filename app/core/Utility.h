#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIKitFwd.h"

class NSNotification;
class UITableView;
class UITableViewCell;
class VTViewController;

// Class operations used everywhere; never instantiated. Implemented by concern in Utility*.cpp.
class Utility final {
 public:
  // --- Answer envelope, defensive readers and JSON text (UtilityEnvelope.cpp)

  // Always {"success", "code", "data" (an object), "message"}; never fails.
  static Value parseHttpResponse(const std::string& answer);
  // The IM user records of a get-im-user-info-v2 envelope for the ids asked, each once, as the IM
  // user cache keeps them; none unless the envelope succeeded.
  static Value imUserRecordsOf(const Value& envelope, const Value& askedIds);
  // A text as it is, a number (or boolean) as its plain decimal text, "" for anything else.
  static std::string noneNullString(const Value& object);
  // A number as it is; a text by its 32-bit integer reading; the default for anything else.
  static Value numberWithObject(const Value& object, const Value& defaultValue);
  static bool boolWithObject(const Value& object, bool defaultValue);
  // Pretty-printed JSON of a dictionary or array; "" for null; nullopt (and a console line) on failure.
  static std::optional<std::string> idToJsonString(const Value& object);
  // A dictionary or array; nullopt (and a console line) for anything else.
  static std::optional<Value> idWithJsonString(const std::string& text);
  // Only decimal digits and line feeds (the empty text included).
  static bool isNumber(const std::string& text);
  // Whether `list` holds the person of `contact`, by "bmr_user_id" or else "bmrUserId".
  static bool myContainsContact(const Value& list, const Value& contact);

  // --- Light-app addresses and login identity (UtilityUrl.cpp, UtilityLogin.cpp)

  // The address marked "__from=bmr" with the encrypted user id; "" for an empty or missing address.
  static std::string makeUrl(const Value& address);
  // The stored user id under the app cipher, Base64; nullopt when no user id is stored.
  static std::optional<std::string> makeAesBmrUserId();
  // Query names to raw (undecoded) values; empty without "?".
  static Value getUrlParams(const std::string& address);
  // The "login" body; a missing value ends the body at its place.
  static Value makeLoginRequestBody(const std::optional<std::string>& userCode,
                                    const std::optional<std::string>& pwd, int loginType,
                                    const std::optional<std::string>& tenantCode);
  static std::string getNameByCode(const std::string& code);

  // --- Per-user folders (UtilityPaths.cpp)

  // Documents/<user id>, created when missing. A user id that is not a plain folder name (empty,
  // "." or "..", or holding "/" or a zero byte) never becomes a path: the signed-out folder serves.
  static std::string documentsDirectory();
  // The same for a given user id (the folder of the user who asked, for an answer that comes later).
  static std::string documentsDirectoryOf(const std::string& userId);
  static bool isPlainPathComponent(const std::string& name);

  // --- IM user cache and recent-users file (UtilityImUserCache.cpp)

  // Merges one record or an array of records into the current tenant's cache on a background queue
  // (one merge at a time), reloads the IM manager's copy, then posts "notify_im_userinfo_changed".
  static void saveUserForIM(const Value& users);
  // The merge of one record: replaces the record of the same "imUserId" found in `arrCache` at the
  // same index of `arrNew`, else appends it. Non-dictionaries are ignored.
  static void saveImCache(const Value& user, Value& arrNew, const Value& arrCache);
  // Fetches from the server the records of the ids that the IM manager's copy does not hold.
  static void requestImUserInfo(const Value& imUserIds);
  static std::optional<Value> getImUserInfoById(const std::string& imUserId);
  // Puts the signed-in user first in the recent-users file, one entry per "bmr_user_id".
  static void updateUserInfoCache(const Value& userInfo);

  // --- Usage-event log (UtilityEvents.cpp)

  // Appends one event record to "ud_events". `value` null leaves "event_value" out.
  static void saveEvens(const std::string& eventId, const Value& value, std::int64_t sTime, std::int64_t eTime,
                        int type);
  // For the uploader: the oldest records, at most `limit`; and the removal of the oldest `count`
  // records from the log as it is stored now (records appended meanwhile stay).
  static Value oldestEvents(std::size_t limit);
  static void removeOldestEvents(std::size_t count);

  // --- Account-setting requests, quiet hours and biometry (UtilityAccountSettings.cpp)

  // Fetches the message-notification settings: with `syncImConfig` they are stored and applied to
  // IM push; without, "notify_get_msg_config" carries the answer's data (no object on failure).
  static void requestGetMsgNotifyConfig(bool showToast, bool syncImConfig);
  // Switches account protection on the server; with `tip` the screen shows the outcome. The table
  // is reloaded whatever happens, so a switch shows the stored state.
  static void requestSetAccountProtectStatus(bool status, bool tip, const std::shared_ptr<VTViewController>& vc,
                                             const std::shared_ptr<UITableView>& table);
  // Checks the password; purpose 1 (forgotten gesture) and 2 (phone login password) post their
  // notification with the finished request, whatever the server answered, and with the number
  // returned here in the user info (kVerifyPasswordRequestKey): several screens may be open, and
  // only the one that asked is answered. 0 when nothing was sent.
  static std::uint64_t requestVerifyPassword(const std::shared_ptr<VTViewController>& vc,
                                             const std::optional<std::string>& code,
                                             const std::optional<std::string>& pwd, int loginType,
                                             int verifyPasswordType);
  // Whether the check's notification answers the request `ticket` (never for 0).
  static bool answersVerifyPassword(const NSNotification& notification, std::uint64_t ticket);

  // Whether now lies strictly inside the daily window; a window whose end is not later than its
  // start passes midnight.
  static bool isBetweenFromHour(int fromHour, int fromMinute, int toHour, int toMinute);
  // Today at that hour and minute, second 0.
  static Clock::time_point getCustomDateWithHour(int hour, int minute);
  // 1 when the device unlocks by face, else 0.
  static int biometryType();
  static std::string localizedReason();

  // --- Device and files (UtilityDevice.cpp)

  static std::string getDeviceName();
  static bool isWiFiEnabled();
  // A new UUID: 32 upper-case hexadecimal digits; and in its usual form with hyphens.
  static std::string stringWithUUID();
  static std::string createUUID();
  // Digits of a phone number for a country code ("+86" 11, "+852" 8); 0 when unknown.
  static int getPhoneNumberLimit(const std::string& countryCode);

  // --- Dates in the device's calendar and time zone (UtilityDates.cpp)

  // "HH:mm" today, "昨天 HH:mm" yesterday, else "yyyy年MM月dd日 HH:mm"; the text ("/" as "-") when
  // it does not read as "yyyy-MM-dd HH:mm:ss".
  static std::string descriptionForDateString(const std::string& text);
  static std::string monthAndDayForDateString(const std::string& text);
  static std::string stringFromDate(Clock::time_point date);
  // "yyyy-MM-dd HH:mm:ss" of a stamp in milliseconds; "" beyond the years a date holds (1678-2261).
  static std::string getFormatDateByTimeStamp(std::int64_t milliseconds);
  static std::string convertNSDateToNSString(Clock::time_point date);
  static std::optional<Clock::time_point> converNSStringToNSDate(const std::string& text);
  // "MM-dd HH:mm" and "yyyy-MM-dd HH:mm" of "yyyy-MM-dd HH:mm:ss"; shorter texts come back as they are.
  static std::string adjustTimeMediumStyle(const std::string& text);
  static std::string adjustTimeFullStyle(const std::string& text);

  // --- Texts (UtilityText.cpp)

  // The keys under which a person's name is found by search; empty for anything but text.
  static Value getSearchKeyword(const Value& name);
  static std::string MD5(const std::optional<std::string>& text);
  static bool supported(const std::string& extension);
  static std::optional<std::string> getDocStateCHNString(const std::string& state);
  static std::string normalizaSuggestionCharacters(const std::string& text);
  static std::string escapeStringForProcessSearch(const std::string& text);
  static std::string escapeString(const std::string& text);
  static std::string descapeString(const std::string& text);

  // --- Screens and windows (UtilityScreen.cpp)

  // The screen on top of the key window (one level of presentation followed), or null.
  static std::shared_ptr<UIViewController> getCurrentVC();
  static CGRect screenBounds();
  static CGFloat getCurrentScreenWidth();
  static CGFloat getCurrentScreenHeight();
  // Presents the code scanner in a navigation controller; entrance 1 for a web page, 0 native.
  static void openScan(const std::shared_ptr<UIViewController>& vc, int entrance);
  static void openMicroPhoneSetting();
  // Sets the application badge to its current number again, through the application delegate.
  static void cleanNotificationCenter();

  // --- Pictures and the watermark (UtilityPictures.cpp)

  // Every window of the main screen, drawn in order, at the screen's scale.
  static std::shared_ptr<UIImage> screenshot();
  // The view drawn at scale 1 in its frame's size, cut to `frame`.
  static std::shared_ptr<UIImage> captureView(UIView& view, const CGRect& frame);
  // Redrawn to fit `targetSize` with its proportions kept; null when no picture results.
  static std::shared_ptr<UIImage> imageCompressForWidth(const std::shared_ptr<UIImage>& image,
                                                        const CGSize& targetSize);
  static std::shared_ptr<UIImage> getWhiteImageBySize(const CGSize& size);
  // Draws the signed-in user's name, turned and repeated, into the current drawing.
  static void drawWatermarkText(const CGSize& size, CGFloat fontSize, const UIColor& textColor);
  // The picture at opacity 0.8 over a light grey watermark of its size.
  static std::shared_ptr<UIImage> watermarkImage(const std::shared_ptr<UIImage>& image, CGFloat fontSize);

  // --- Tables (UtilityTables.cpp)

  // Whether the table shows its last row: its content is shorter than it, or scrolled to the end.
  static bool isTableBottom(const UITableView& table);
  // Lays the picture behind the table's rows, scrolling with them.
  static void addTableLayerWithFrame(const CGRect& frame, const std::shared_ptr<UIImage>& image, UITableView& table);
  // A white watermarked background of the cell's size.
  static void setWatermarkForCell(UITableViewCell& cell);

  Utility() = delete;
};
