// The country list, the code view and the phone helpers every phone screen shares.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/signin/CountryCell.h"
#include "app/signin/CountryCodeView.h"
#include "app/signin/CountryCodeViewDelegate.h"
#include "app/signin/LoginUtil.h"
#include "app/signin/SelectCountryController.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/signin/SignInScreenFixture.h"

namespace {

// The code is read from the prefix and defaults to "+86". Digits are split off only when enough
// follow: "+85212345678" gives "12345678", while "+8521234" still yields "+852" but comes back
// whole. A number or a null counts as no phone and gives empty digits.
TEST(LoginUtil, StoredPhonesSplitIntoCodeAndDigits) {
  const struct {
    Value stored;
    std::string code;
    std::string digits;
  } cases[] = {
      {Value("+85212345678"), "+852", "12345678"},
      {Value("+8613800000000"), "+86", "13800000000"},
      {Value("+861380000000099"), "+86", "13800000000"},  // what follows the eleven digits is dropped
      {Value("+861380000"), "+86", "+861380000"},          // too short: unchanged
      {Value("+8521234"), "+852", "+8521234"},
      {Value("13800000000"), "+86", "13800000000"},
      {Value(""), "+86", ""},
      {Value(13800000000LL), "+86", ""},
      {Value(), "+86", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    EXPECT_EQ(LoginUtil::getCountryCodeByPhone(c.stored), c.code);
    EXPECT_EQ(LoginUtil::getNoneCountryCodePhone(c.stored), c.digits);
  }
}

// Spaces are taken out first, then the length decides. Eleven digits or more show the first eleven
// as 3-4-4, so "123456789012" loses its last digit; ten show only the first eight as 4-4; seven
// give an empty text.
TEST(LoginUtil, DigitsAreGroupedForDisplay) {
  const struct {
    Value digits;
    std::string shown;
  } cases[] = {
      {Value("13800001111"), "138 0000 1111"}, {Value("138 0000 1111"), "138 0000 1111"},
      {Value("12345678"), "1234 5678"},         {Value("1234567890"), "1234 5678"},
      {Value("1234567"), ""},                   {Value("123456789012"), "123 4567 8901"},
      {Value(42), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LoginUtil::getSpaceSeperatePhone(c.digits), c.shown) << c.digits.dump();
}

class CodeViewDelegate : public CountryCodeViewDelegate {
 public:
  void countryCodeClick() override { ++clicks; }
  int clicks = 0;
};

TEST(CountryCodeView, TheCodeArrowAndDividerSitSideBySide) {
  auto view = CountryCodeView::create();
  const double width = view->updateFrame("+86", 51);
  // The expected width is measured with the 16-point system font, so a change of the label's font
  // must be made here too.
  NSAttributeDictionary font;
  font.font = UIFont::systemFontOfSize(16);
  const double text = NSStringDrawing::boundingRectWithSize("+86", {kNSStringDrawingUnlimited, 30},
                                                            NSStringDrawingUsesLineFragmentOrigin, font)
                          .size.width;
  // The 26 is the sum of what follows the text: the arrow spans 5 to 17, the divider starts at 25
  // and is 1 wide.
  EXPECT_DOUBLE_EQ(width, text + 26);
  EXPECT_EQ(view->lblCode()->frame(), CGRectMake(0, 0, text, 51));
  EXPECT_EQ(view->imgArrow()->frame(), CGRectMake(text + 5, 0, 12, 51));
  // With 15 above and 21 of height, 15 remain below in a view 51 high, which centres the divider.
  EXPECT_EQ(view->vLine()->frame(), CGRectMake(text + 25, 15, 1, 21));
}

class CountryListScreen : public SignInScreenTest {};

TEST_F(CountryListScreen, TheListShowsTheBundlesCountriesBySection) {
  auto opener = std::make_shared<CodeViewDelegate>();
  auto view = CountryCodeView::create();
  view->setDelegate_codeView(opener);
  view->countryCodeAction();
  EXPECT_EQ(opener->clicks, 1);

  auto list = SelectCountryController::create();
  push(list);
  EXPECT_EQ(list->title(), SelectCountryController::kTitle);
  // Checked before indexing, and more than one section is expected, since the common countries
  // come ahead of the others.
  ASSERT_GT(list->arrData().size(), 1u);
  EXPECT_EQ(list->arrData()[0]["title"], "常用");
  EXPECT_TRUE(driver.findByText("常用"));
  auto cell = std::dynamic_pointer_cast<CountryCell>(
      list->tblCountry()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->lblName()->text(), "中国香港");
  EXPECT_EQ(cell->lblCode()->text(), "+852");
}

}  // namespace
