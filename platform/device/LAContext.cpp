/*
 * Plays biometric authentication in memory around two pieces of process-wide state: the device's
 * biometry type and a first-in, first-out queue of prompts. evaluatePolicy queues a prompt, or
 * replies with an error when the policy cannot be evaluated; answerPrompt later takes the oldest
 * prompt and turns the answer into its reply. Replies run on the global dispatch queue, so a
 * callback that needs the main thread must get there itself.
 */
#include "platform/device/LAContext.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/foundation/DispatchQueue.h"

namespace {

std::atomic<LABiometryType> deviceType{LABiometryTypeNone};

struct Prompt {
  std::string reason;
  LAContext::Reply reply;
};

std::mutex promptsMutex;
std::deque<Prompt>& prompts() {
  static std::deque<Prompt> queue;
  return queue;
}

NSError makeError(LAError code, const char* description) { return NSError{LAErrorDomain, code, description}; }

// The platform never answers on the caller's thread.
void replyOnWorker(LAContext::Reply reply, bool success, std::optional<NSError> error) {
  // An empty reply stops here, since calling an empty std::function on the worker would throw.
  if (!reply) return;
  DispatchQueue::global().async(
      [reply = std::move(reply), success, error = std::move(error)] { reply(success, error); });
}

}  // namespace

bool LAContext::canEvaluatePolicy(LAPolicy policy, NSError* error) const {
  if (policy == LAPolicyDeviceOwnerAuthenticationWithBiometrics &&
      deviceBiometryType() != LABiometryTypeNone) {
    return true;
  }
  // A policy other than the biometric one also ends here, with the same error as missing biometry.
  if (error) *error = makeError(LAErrorBiometryNotAvailable, "Biometry is not available on this device.");
  return false;
}

void LAContext::evaluatePolicy(LAPolicy policy, const std::string& localizedReason, Reply reply) const {
  NSError error;
  if (!canEvaluatePolicy(policy, &error)) {
    replyOnWorker(std::move(reply), false, error);
    return;
  }
  std::lock_guard lock(promptsMutex);
  prompts().push_back({localizedReason, std::move(reply)});
}

void LAContext::setDeviceBiometryType(LABiometryType type) { deviceType = type; }

LABiometryType LAContext::deviceBiometryType() { return deviceType; }

std::vector<std::string> LAContext::pendingPrompts() {
  std::lock_guard lock(promptsMutex);
  std::vector<std::string> reasons;
  for (const Prompt& prompt : prompts()) reasons.push_back(prompt.reason);
  return reasons;
}

bool LAContext::answerPrompt(PromptAnswer answer) {
  Prompt prompt;
  {
    std::lock_guard lock(promptsMutex);
    if (prompts().empty()) return false;
    // Taken out under the lock, so two concurrent answers cannot reach the same prompt and its
    // reply runs at most once.
    prompt = std::move(prompts().front());
    prompts().pop_front();
  }
  switch (answer) {
    case PromptAnswer::Success:
      replyOnWorker(std::move(prompt.reply), true, std::nullopt);
      break;
    case PromptAnswer::Failure:
      replyOnWorker(std::move(prompt.reply), false,
                    makeError(LAErrorAuthenticationFailed, "Application retry limit exceeded."));
      break;
    case PromptAnswer::Cancel:
      replyOnWorker(std::move(prompt.reply), false, makeError(LAErrorUserCancel, "Canceled by user."));
      break;
  }
  return true;
}

void LAContext::resetDevice() {
  deviceType = LABiometryTypeNone;
  std::lock_guard lock(promptsMutex);
  prompts().clear();
}
