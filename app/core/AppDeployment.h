#pragma once

#include <string>

// The deployment values the client shares with its server and services (resources/deployment.json
// through the main bundle). Nothing here is written in code: a deployment replaces the file.
class AppDeployment final {
 public:
  enum class Environment { Production, PreRelease, Test };

  static std::string appKeyText();  // the app-wide cipher key, also part of the access token
  static std::string hmacKey();
  static std::string clientId();
  static std::string stamp();
  static std::string tripleDESVector();
  static std::string cloudDomain();
  static std::string publicHost(Environment environment);  // without scheme
  // Whether the hosts are first reached over https (true unless the deployment's server speaks
  // only http).
  static bool httpsByDefault();
  static std::string certificateAuthorityFile();           // absolute path, "" for none
  static std::string crashReportProductionId();
  static std::string crashReportTestId();
  // Where crash reports go ("" keeps them on the device), and whether the readable user id may go
  // with them (else an opaque one).
  static std::string crashReportUploadAddress();
  static bool crashReportSendsUserId();
  static std::string speechAppId();
  static std::string analyticsAccountId();
  static std::string weChatAppId();
  static std::string qqAppId();
  static std::string customerServicePage();
  static std::string customerServiceSalt();

  AppDeployment() = delete;
};
