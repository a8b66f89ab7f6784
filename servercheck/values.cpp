/*
 * Checks short text values strictly: entity tags, HTTP dates, RFC 3339 date-times and
 * comma-separated lists. The two date readers test the punctuation at fixed offsets, take the
 * numbers out with one shared digit reader, and hold them against the calendar and the clock
 * before accepting the value. A malformed value gives false or an empty optional, and nothing is
 * kept between calls.
 */
#include "servercheck/values.h"

#include <array>
#include <cctype>

namespace halvorn {

namespace {

// Takes exactly count ASCII digits, so a sign or blank fails and value never comes out negative.
// After a failure value may hold part of a number; test the result first.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, as it indexes the table; both date readers test it beforehand.
int DaysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
long long DaysFromEpoch(int year, int month, int day) {
  // Years start in March here, which puts the leap day last. For 1970-01-01: y 1969, era 4, yoe
  // 369, doy 306, doe 135080, and 584388 + 135080 - 719468 is 0.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<long long>(era) * 146097 + doe - 719468;
}

bool ValidTime(int hour, int minute, int second) {
  return hour <= 23 && minute <= 59 && second <= 60;  // 60: a leap second
}

}  // namespace

bool IsEntityTag(std::string_view value) {
  if (value.starts_with("W/")) value.remove_prefix(2);
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  for (const char c : value.substr(1, value.size() - 2)) {
    // Unsigned, so that bytes from 0x80 up pass instead of comparing as negative numbers.
    const auto byte = static_cast<unsigned char>(c);
    // etagc = %x21 / %x23-7E / obs-text
    if (byte == 0x22 || byte <= 0x20 || byte == 0x7f) return false;
  }
  return true;
}

std::optional<long long> ImfFixdate(std::string_view v) {
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 bytes, each at its place.
  constexpr std::array<std::string_view, 7> kDays = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The length test comes first and keeps every later index inside the value.
  if (v.size() != 29 || v.substr(3, 2) != ", " || v[7] != ' ' || v[11] != ' ' || v[16] != ' ' || v[19] != ':' ||
      v[22] != ':' || v.substr(25) != " GMT")
    return std::nullopt;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, month = 0;
  if (!Digits(v, 5, 2, day) || !Digits(v, 12, 4, year) || !Digits(v, 17, 2, hour) || !Digits(v, 20, 2, minute) ||
      !Digits(v, 23, 2, second))
    return std::nullopt;
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (v.substr(8, 3) == kMonths[i]) month = static_cast<int>(i) + 1;
  // An unmatched month name leaves 0, which must be caught before DaysInMonth indexes with it.
  if (month == 0 || day < 1 || day > DaysInMonth(year, month) || !ValidTime(hour, minute, second)) return std::nullopt;
  // Day 0 was a Thursday, hence the table's order: 06 Nov 1994 is day 9075, and 9075 % 7 = 3 gives
  // "Sun". Adding 7 keeps days before 1970 in range.
  const long long days = DaysFromEpoch(year, month, day);
  // The day name must be the date's own.
  if (v.substr(0, 3) != kDays[static_cast<std::size_t>(((days % 7) + 7) % 7)]) return std::nullopt;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

bool IsRfc3339DateTime(std::string_view v) {
  // full-date "T" partial-time time-offset
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The shortest form, ending in "Z", has 20 bytes; testing that before v[4] keeps the fixed
  // indexes in bounds.
  if (!Digits(v, 0, 4, year) || v.size() < 20 || v[4] != '-' || !Digits(v, 5, 2, month) || v[7] != '-' ||
      !Digits(v, 8, 2, day) || (v[10] != 'T' && v[10] != 't') || !Digits(v, 11, 2, hour) || v[13] != ':' ||
      !Digits(v, 14, 2, minute) || v[16] != ':' || !Digits(v, 17, 2, second))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || !ValidTime(hour, minute, second))
    return false;
  std::size_t at = 19;
  if (at < v.size() && v[at] == '.') {
    const std::size_t digitsFrom = ++at;
    while (at < v.size() && std::isdigit(static_cast<unsigned char>(v[at]))) ++at;
    if (at == digitsFrom) return false;
  }
  const std::string_view offset = v.substr(at);
  if (offset == "Z" || offset == "z") return true;
  int offsetHour = 0, offsetMinute = 0;
  return offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && Digits(offset, 1, 2, offsetHour) &&
         offset[3] == ':' && Digits(offset, 4, 2, offsetMinute) && offsetHour <= 23 && offsetMinute <= 59;
}

std::vector<std::string> ListMembers(std::string_view list) {
  std::vector<std::string> members;
  // Running to at == size() covers the part after the last comma; the step past the end then stops
  // the loop.
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t comma = list.find(',', at);
    if (comma == std::string_view::npos) comma = list.size();
    if (std::string member = Trim(list.substr(at, comma - at)); !member.empty()) members.push_back(std::move(member));
    at = comma + 1;
  }
  return members;
}

}  // namespace halvorn
