// Dates and time stamps in server answers and chat messages.
#include <cstring>

#include "app/chatkit/NSDate_Category.h"
#include "app/core/Utility.h"
#include "fuzz/FuzzInput.h"
#include "platform/foundation/NSDateFormatter.h"

// Feeds one input two ways, as text to the date parsers and as raw numbers to the time-stamp
// formatters; no result is checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::text(data, size);
  (void)Utility::descriptionForDateString(input);
  (void)Utility::monthAndDayForDateString(input);
  (void)Utility::converNSStringToNSDate(input);
  if (auto date = NSDateFormatter("yyyy-MM-dd HH:mm:ss").dateFromString(input)) {
    (void)NSDate_Category::formattedTime(*date);
  }
  // The first eight bytes become the stamp and the next eight the interval, so shorter inputs skip
  // this. Any bit pattern may come, NaN and infinity included.
  if (size >= sizeof(std::int64_t) + sizeof(double)) {
    std::int64_t stamp;
    double interval;
    std::memcpy(&stamp, data, sizeof stamp);
    std::memcpy(&interval, data + sizeof stamp, sizeof interval);
    (void)Utility::getFormatDateByTimeStamp(stamp);
    (void)NSDate_Category::formattedTime(
        NSDate_Category::dateWithTimeIntervalInMilliSecondSince1970(interval));
  }
  return 0;
}
