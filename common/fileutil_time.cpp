// Dates: FidoNet date texts and DOS packed dates.

#include <algorithm>

#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"

namespace qrax {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian); month 1..12.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, which puts the leap day at its very end; January and February
  // belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year, from 0: 1 March gives 0 and 29 February gives 337 + 28 = 365.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 1 March of year 0 and 1 January 1970,
  // which therefore comes out as 0.
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The leap days are taken out before dividing by 365. The last term matters on the final day of
  // an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

// Plain division rounds towards zero: -1 / 12 is 0, but the month and day arithmetic needs -1.
int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

std::string ftnDateText(const std::tm& tm) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* month = tm.tm_mon >= 0 && tm.tm_mon < 12 ? kMonths[tm.tm_mon] : "???";
  // tm_year counts from 1900, so 124 gives 24; the second step keeps years before 1900 from going
  // negative, as -1 gives 99.
  int year = ((tm.tm_year % 100) + 100) % 100;
  return formatText("%02d %3.3s %02d  %02d:%02d:%02d", tm.tm_mday, month, year, tm.tm_hour,
                    tm.tm_min, tm.tm_sec);
}

std::string ftnDateText() {
  return ftnDateText(platform::localTime(platform::nowSeconds()));
}

// No time zone is applied: the result is local time counted as if it were UTC, the form
// secondsToDosTime takes.
int64_t dosTimeToSeconds(uint16_t date, uint16_t time) {
  int64_t year = 1980 + (date >> 9);
  int64_t month = (date >> 5) & 0x0F;
  int64_t day = date & 0x1F;
  int64_t hours = time >> 11;
  int64_t minutes = (time >> 5) & 0x3F;
  int64_t seconds = (time & 0x1F) * 2;
  // Out-of-range fields roll over into the neighbouring ones, as mktime would do.
  year += floorDiv(month - 1, 12);
  // Month 0 becomes December of the year before and month 13 January of the next. An all-zero date
  // thus gives 30 November 1979, as its day 0 steps back once more.
  month = month - 1 - floorDiv(month - 1, 12) * 12 + 1;
  int64_t days = daysFromCivil(year, month, 1) + day - 1;
  return days * 86400 + hours * 3600 + minutes * 60 + seconds;
}

// Unlike secondsToDosTime this takes a real file time and converts it to local time itself; both
// limit the result to the same first and last stamps.
void dosStampOf(int64_t mtime, uint16_t& date, uint16_t& time) {
  const std::tm t = platform::localTime(mtime);
  if (t.tm_year < 80) {
    date = (1 << 5) | 1;  // 1 Jan 1980, the first day the form holds
    time = 0;
    return;
  }
  if (t.tm_year > 80 + 127) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

void secondsToDosTime(int64_t localSeconds, uint16_t& date, uint16_t& time) {
  const int64_t first = daysFromCivil(1980, 1, 1) * 86400;
  const int64_t last = daysFromCivil(2107, 12, 31) * 86400 + 86399;
  // Clamping keeps the year offset within 0..127, the seven bits it has in the date word.
  localSeconds = std::clamp(localSeconds, first, last);
  int64_t days = floorDiv(localSeconds, 86400);
  int64_t rest = localSeconds - days * 86400;
  int64_t y, m, d;
  civilFromDays(days, y, m, d);
  date = static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  time =
      static_cast<uint16_t>(((rest / 3600) << 11) | (((rest / 60) % 60) << 5) | ((rest % 60) / 2));
}

}  // namespace qrax
