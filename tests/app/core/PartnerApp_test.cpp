/*
 * These tests cover hex colour parsing, the jump into a partner app and the styling of a
 * navigation bar. For a jump, the login data, user id and host set up by the fixture go into a
 * JSON context that is encrypted under the partner's secret and appended to the app's address. The
 * tests take the address recorded by the shared application, decrypt it again and compare the
 * fields. That application object is shared, so it is reset around each jump test.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/AppNativeManager.h"
#include "app/core/BmrHost.h"
#include "app/core/CommonHelper.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

TEST(HexColours, ReadSixAndEightDigits) {
  // Six digits are red, green and blue: 24 is 36, 9b is 155 and FF is 255, each divided by 255.
  // The leading # is optional.
  const UIColor blue = UIColor_HexRGB::colorFromHexRGB("249bFF");
  EXPECT_DOUBLE_EQ(blue.red(), 36 / 255.0);
  EXPECT_DOUBLE_EQ(blue.green(), 155 / 255.0);
  EXPECT_DOUBLE_EQ(blue.blue(), 1.0);
  EXPECT_DOUBLE_EQ(blue.alpha(), 1.0);
  EXPECT_EQ(UIColor_HexRGB::colorFromHexRGB("#249bFF"), blue);
  // With eight digits the first pair is alpha, so 80 gives 128 / 255.
  EXPECT_DOUBLE_EQ(UIColor_HexRGB::colorFromHexRGB("80f6f6f6").alpha(), 128 / 255.0);
  // Empty text and a null value give opaque black, whereas the unreadable seven characters below
  // give black with alpha 0.
  EXPECT_EQ(UIColor_HexRGB::colorFromHexRGB(""), UIColor::colorWithRed(0, 0, 0, 1));
  EXPECT_EQ(UIColor_HexRGB::colorFromHexRGB(Value()), UIColor::colorWithRed(0, 0, 0, 1));
  EXPECT_EQ(UIColor_HexRGB::colorFromHexRGB("zzzzzzz"), UIColor::colorWithRed(0, 0, 0, 0));
  // alphaValue returns the byte from 0 to 255 and not a fraction; six digits count as fully
  // opaque.
  EXPECT_EQ(UIColor_HexRGB::alphaValue("#80f6f6f6"), 128);
  EXPECT_EQ(UIColor_HexRGB::alphaValue("f6f6f6"), 255);

  for (const char* valid : {"249bFF", "#249bff", "80F6F6F6", "#80f6f6f6"}) {
    EXPECT_TRUE(UIColor_HexRGB::isColorValid(valid)) << valid;
  }
  // Besides the empty text these are five digits, seven digits, a space inside and a letter beyond
  // f. Validity asks for exactly six or eight hex digits after an optional #.
  for (const char* invalid : {"", "249bF", "249bFF0", "24 9bFF", "g49bFF"}) {
    EXPECT_FALSE(UIColor_HexRGB::isColorValid(invalid)) << invalid;
  }
}

class PartnerApp : public AppSandboxTest {
 protected:
  // The values set here are the ones the context must carry, so a change here needs the same
  // change in the expectations below.
  void SetUp() override {
    UIApplication::sharedApplication().reset();
    VTSessionManager::sharedInstance().setLoginUserInfo(
        {{"tenant_id", "t1"}, {"tenant_code", "acme"}, {"tenant_name", "成范地产"}});
    NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
    setBmr_Host("https://acme.example");
  }
  void TearDown() override { UIApplication::sharedApplication().reset(); }

  // The context a partner app reads out of the jump address with its own secret.
  Value contextOf(const std::string& address, const std::string& secret) {
    // Undoes the jump step by step: cut off the prefix, decode Base64, decrypt with the secret,
    // parse the JSON. Text that can't be decrypted gives a null value, so later field checks fail.
    const std::string prefix = "erp://cfn/app-jump?param=";
    EXPECT_EQ(address.rfind(prefix, 0), 0u) << address;
    const auto plain = NSData_Vantrel::AESDecryptData(
        NSData_Vantrel::initWithBase64EncodedString(address.substr(prefix.size())), Data(secret.begin(), secret.end()));
    return plain ? Value::parse(std::string(plain->begin(), plain->end())) : Value();
  }

  // The secret in plain form. nativeApp_click expects it enciphered by aesEncry, while contextOf
  // needs it as it stands here.
  const std::string secret = "partner-secret";
  const Value native = {{"scheme", "erp"}, {"app_store_url", "https://store.example/app/1"}};
};

TEST_F(PartnerApp, AnInstalledAppOpensWithItsContextUnderItsOwnSecret) {
  // Registering the scheme makes the app count as installed; without it the store page would open.
  UIApplication::sharedApplication().registerURLScheme("erp");
  AppNativeManager::nativeApp_click("", "", native, NSString_VTCategory::aesEncry(secret));
  ASSERT_EQ(UIApplication::sharedApplication().openedURLs().size(), 1u);
  const Value context = contextOf(UIApplication::sharedApplication().openedURLs()[0], secret);
  EXPECT_EQ(context["tenant_id"], "t1");
  EXPECT_EQ(context["tenant_code"], "acme");
  EXPECT_EQ(context["tenant_name"], "成范地产");
  EXPECT_EQ(context["bmr_user_id"], "42");
  EXPECT_EQ(context["host"], "https://acme.example");
  // The version is written out here, so this line has to follow when the version sent to partners
  // changes.
  EXPECT_EQ(context["cfn_version_name"], "3.6.0");
  EXPECT_FALSE(context.contains("msg_info"));

  // A message tap needs both its id and its address.
  AppNativeManager::nativeApp_click("m1", "", native, NSString_VTCategory::aesEncry(secret));
  // Opened addresses pile up within a test, so back() is the latest jump. An id without an address
  // must not produce a msg_info.
  EXPECT_FALSE(contextOf(UIApplication::sharedApplication().openedURLs().back(), secret).contains("msg_info"));
  AppNativeManager::nativeApp_click("m1", "https://h/m?x=1", native, NSString_VTCategory::aesEncry(secret));
  EXPECT_EQ(contextOf(UIApplication::sharedApplication().openedURLs().back(), secret)["msg_info"],
            (Value{{"msg_id", "m1"}, {"open_url", "https://h/m?x=1"}}));
}

// Deviation: a secret that does not decipher (or deciphers to nothing) would key the context with
// the empty text, which any app answering the scheme can read; the app opens without a context.
TEST_F(PartnerApp, WithoutASecretTheAppOpensWithoutTheUsersContext) {
  // Three secrets that can't serve as a key: text that does not decipher, a cipher of the empty
  // text, and nothing stored.
  for (const std::string& stored : {std::string("not a cipher text"), NSString_VTCategory::aesEncry(""), std::string()}) {
    // The reset empties the record of opened addresses, so each round can compare the full list;
    // the scheme is registered anew after it.
    UIApplication::sharedApplication().reset();
    UIApplication::sharedApplication().registerURLScheme("erp");
    AppNativeManager::nativeApp_click("m1", "https://h/m", native, stored);
    // The parameter stays empty even though a message id and address were passed, so the message
    // is withheld along with the user data.
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs(), (std::vector<std::string>{"erp://cfn/app-jump?param="}))
        << stored;
  }
}

TEST_F(PartnerApp, AMissingAppOpensItsStorePage) {
  AppNativeManager::nativeApp_click("", "", native, NSString_VTCategory::aesEncry(secret));
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs(), (std::vector<std::string>{"https://store.example/app/1"}));
  // Neither a value that is no dictionary nor one without a store address opens anything, which is
  // why the count below is still 1.
  AppNativeManager::nativeApp_click("", "", "not a dictionary", "");
  AppNativeManager::nativeApp_click("", "", Value{{"scheme", "erp"}}, "");
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs().size(), 1u);
}

TEST(NavBarStyle, ColoursFromHexTexts) {
  auto navigation = UINavigationController::create(UIViewController::create());
  // The first colour fills the bar and the second colours the title. One has a # and the other
  // none, so both spellings are covered.
  CommonHelper::setNavBarStyle(navigation->navigationBar(), "249bFF", "#ffffff");
  EXPECT_EQ(navigation->navigationBar().barTintColor(), UIColor_HexRGB::colorFromHexRGB("249bFF"));
  const NSAttributeDictionary& title = navigation->navigationBar().titleTextAttributes();
  // The colour and the font are optional, so they are asserted before being dereferenced.
  ASSERT_TRUE(title.foregroundColor);
  EXPECT_EQ(*title.foregroundColor, UIColor::whiteColor());
  ASSERT_TRUE(title.font);
  EXPECT_EQ(title.font->pointSize(), 17);
}

}  // namespace
