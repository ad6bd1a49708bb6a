#include "platform/foundation/NSDateFormatter.h"

#include <map>
#include <mutex>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include "platform/foundation/NSTimeZoneImpl.h"

namespace {

icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

}  // namespace

struct NSDateFormatter::Impl {
  // The ICU formatter for these settings, made on first use on the calling thread and kept there:
  // making one takes 50-60 µs and using one 2-3, and most callers make a formatter for one text (a
  // list's rows, a date each). Call with the mutex held; the formatter serves this call only.
  icu::SimpleDateFormat* formatter() const {
    thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> made;
    std::string key = pattern;
    key.append(1, '\0').append(locale.localeIdentifier()).append(1, '\0').append(zone.name());
    key.push_back(lenient ? '1' : '0');
    if (const auto found = made.find(key); found != made.end()) return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.localeIdentifier().c_str());
    auto format = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), icuLocale, status);
    if (U_FAILURE(status)) return nullptr;
    // Gregorian whatever the locale's own calendar, as the server's texts are.
    auto calendar = std::make_unique<icu::GregorianCalendar>(*zone.impl().zone, icuLocale, status);
    if (U_FAILURE(status)) return nullptr;
    // An hour that repeats when summer time ends reads as its first pass, as NSCalendar does.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    format->adoptCalendar(calendar.release());
    format->setLenient(lenient);
    // A thread that meets many settings (time zones, patterns) starts over rather than grow.
    constexpr std::size_t kKept = 64;
    if (made.size() >= kKept) made.clear();
    return made.emplace(std::move(key), std::move(format)).first->second.get();
  }

  std::mutex mutex;
  std::string pattern;
  NSLocale locale = NSLocale::currentLocale();
  NSTimeZone zone = NSTimeZone::defaultTimeZone();
  bool lenient = false;
};

NSDateFormatter::NSDateFormatter() : impl_(std::make_unique<Impl>()) {}

NSDateFormatter::NSDateFormatter(std::string_view dateFormat) : NSDateFormatter() {
  impl_->pattern = std::string(dateFormat);
}

NSDateFormatter::NSDateFormatter(const NSDateFormatter& other) : NSDateFormatter() { *this = other; }

NSDateFormatter& NSDateFormatter::operator=(const NSDateFormatter& other) {
  if (this == &other) return *this;
  auto copy = std::make_unique<Impl>();
  {
    std::lock_guard lock(other.impl_->mutex);
    copy->pattern = other.impl_->pattern;
    copy->locale = other.impl_->locale;
    copy->zone = other.impl_->zone;
    copy->lenient = other.impl_->lenient;
  }
  impl_ = std::move(copy);
  return *this;
}

NSDateFormatter::NSDateFormatter(NSDateFormatter&&) noexcept = default;
NSDateFormatter& NSDateFormatter::operator=(NSDateFormatter&&) noexcept = default;
NSDateFormatter::~NSDateFormatter() = default;

std::string NSDateFormatter::dateFormat() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->pattern;
}

void NSDateFormatter::setDateFormat(std::string_view dateFormat) {
  std::lock_guard lock(impl_->mutex);
  impl_->pattern = std::string(dateFormat);
}

NSLocale NSDateFormatter::locale() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->locale;
}

void NSDateFormatter::setLocale(const NSLocale& locale) {
  std::lock_guard lock(impl_->mutex);
  impl_->locale = locale;
}

NSTimeZone NSDateFormatter::timeZone() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->zone;
}

void NSDateFormatter::setTimeZone(const NSTimeZone& timeZone) {
  std::lock_guard lock(impl_->mutex);
  impl_->zone = timeZone;
}

bool NSDateFormatter::isLenient() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lenient;
}

void NSDateFormatter::setLenient(bool lenient) {
  std::lock_guard lock(impl_->mutex);
  impl_->lenient = lenient;
}

std::string NSDateFormatter::stringFromDate(Clock::time_point date) const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->pattern.empty()) return {};
  auto* format = impl_->formatter();
  if (!format) return {};
  icu::UnicodeString text;
  format->format(toUDate(date), text);
  return toUtf8(text);
}

std::optional<Clock::time_point> NSDateFormatter::dateFromString(std::string_view text) const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->pattern.empty() || text.empty()) return std::nullopt;
  auto* format = impl_->formatter();
  if (!format) return std::nullopt;
  const icu::UnicodeString input = toUnicode(text);
  icu::ParsePosition position(0);
  const UDate date = format->parse(input, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  return fromUDate(date);  // nothing for a year a date cannot hold
}

std::string NSDateFormatter::dateFormatFromTemplate(std::string_view tmplate, unsigned /*options*/,
                                                    const NSLocale& locale) {
  // Pattern generators take a while to build; keep one per locale.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<icu::DateTimePatternGenerator>> generators;
  std::lock_guard lock(mutex);
  auto& generator = generators[locale.localeIdentifier()];
  if (!generator) {
    UErrorCode status = U_ZERO_ERROR;
    generator.reset(icu::DateTimePatternGenerator::createInstance(
        icu::Locale(locale.localeIdentifier().c_str()), status));
    if (U_FAILURE(status)) generator.reset();
    if (!generator) return {};
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString pattern = generator->getBestPattern(toUnicode(tmplate), status);
  return U_SUCCESS(status) ? toUtf8(pattern) : std::string();
}
