#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"

enum LABiometryType { LABiometryTypeNone, LABiometryTypeTouchID, LABiometryTypeFaceID };

// Only the biometric policy exists here: this machine has no passcode to fall back on.
enum LAPolicy { LAPolicyDeviceOwnerAuthenticationWithBiometrics = 1 };

inline constexpr const char* LAErrorDomain = "LAErrorDomain";
enum LAError : long {
  LAErrorAuthenticationFailed = -1,
  LAErrorUserCancel = -2,
  LAErrorBiometryNotAvailable = -6,
};

// The local-authentication context: what biometry the device has, whether a policy can be evaluated
// and the system's biometric prompt. This machine has no biometry; tests play a device that has
// some, and the person in front of its prompt, through the operations marked "system".
class LAContext final {
 public:
  // Called once, on a worker thread as on the platform; the error is set when success is false.
  using Reply = std::function<void(bool success, const std::optional<NSError>& error)>;

  LABiometryType biometryType() const { return biometryType_; }

  // Whether the device can evaluate the policy now; `error` (when given) tells why not.
  bool canEvaluatePolicy(LAPolicy policy, NSError* error = nullptr) const;
  // Puts the prompt with the reason text on screen; the reply comes when the person answers it,
  // or at once (with an error) when the policy cannot be evaluated.
  void evaluatePolicy(LAPolicy policy, const std::string& localizedReason, Reply reply) const;

  // System: the biometry of the device from now on (contexts made later see it).
  static void setDeviceBiometryType(LABiometryType type);
  static LABiometryType deviceBiometryType();

  enum class PromptAnswer { Success, Failure, Cancel };
  // System: the reason texts of the prompts on screen, oldest first.
  static std::vector<std::string> pendingPrompts();
  // System: the person answers the oldest prompt; false when none is on screen.
  static bool answerPrompt(PromptAnswer answer);
  // System: no biometry and no prompt (the prompts on screen go without a reply).
  static void resetDevice();

 private:
  LABiometryType biometryType_ = deviceBiometryType();
};
