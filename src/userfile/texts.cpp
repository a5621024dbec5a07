// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/texts.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/failure.h"
#include "userfile/record.h"

namespace kalvore {

namespace {

// Decides both when SingleText leaves plain digits and how many it keeps: 9999999 prints in full,
// while eight digits or more take the exponent form.
constexpr int kSignificantDigits = 7;

const std::string kNoDate = "00/00/00";
// Three names run together, each exactly kNameWidth characters, in the order of kEchoLetters;
// EchoName cuts at position times width, so a name of another length would shift those after it.
const std::string kEchoNames = "Caller      IntermediateRBBS        ";
constexpr int kNameWidth = 12;
// The position of a letter here is the index of its name in kProtocolNames, so the two must be
// changed together.
const std::string kProtocolKeys = " 0ABCGIKNWXYZ";
constexpr std::array<const char*, 13> kProtocolNames{
    "None        ", "None        ", "Ascii       ", "Batch Ymodem", "CRC/Xmodem  ",
    "Ymodem/G    ", "Imodem      ", "Kermit      ", "None        ", "W/Xmodem    ",
    "Xmodem      ", "Ymodem      ", "Zmodem      ",
};

// The last two characters of a byte's number text, a blank made "0": its
// last two digits.
void WriteDatePart(unsigned char value, char* out) {
  // The hundreds are dropped: 107 gives "07" and 255 gives "55".
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// Prefixing "00" guarantees two characters to cut from: 7 becomes "007", then "07".
std::string TwoDigits(int value) {
  std::string text = "00" + std::to_string(value);
  return text.substr(text.size() - 2);
}

}  // namespace

std::string NumberText(long value) {
  const long long n = value;
  std::string text(n < 0 ? "-" : " ");
  return text += std::to_string(n < 0 ? -n : n);
}

std::string SingleText(float value) {
  // Cutting the fraction before choosing the sign makes -0.5 print as " 0", not "-0".
  const double whole = std::trunc(static_cast<double>(value));
  const std::string sign = whole < 0 ? "-" : " ";
  // A whole number below 10^15 is exact as an integer; larger ones (up to
  // about 3.4E+38) are written digit for digit by printf.
  std::string digits;
  if (std::fabs(whole) < 1e15) {
    digits = std::to_string(static_cast<long long>(std::fabs(whole)));
  } else {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(whole));
    digits = buffer;
  }
  if (digits.size() <= static_cast<size_t>(kSignificantDigits)) return sign + digits;

  // Seven significant digits, a dropped digit of 5 or more rounding up.
  std::string kept = digits.substr(0, kSignificantDigits);
  // The power of ten of the leading digit: 12345678 has eight digits, so 7, and the text becomes "
  // 1.234568E+07".
  int exponent = static_cast<int>(digits.size()) - 1;
  if (digits[kSignificantDigits] >= '5') {
    int i = kSignificantDigits - 1;
    while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
    // The carry ran off the front: 999999995904 keeps 9999999, rounds up to 1000000 and raises the
    // exponent from 11 to 12, giving " 1E+12".
    if (i < 0) {
      kept.insert(kept.begin(), '1');  // every kept digit is 0 here
      kept.pop_back();
      ++exponent;
    } else {
      ++kept[static_cast<size_t>(i)];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  std::string text = sign + kept.substr(0, 1);
  if (kept.size() > 1) text.append(".").append(kept, 1);
  char power[8];
  std::snprintf(power, sizeof power, "E+%02d", exponent);
  return text + power;
}

std::string NumberField(const std::string& numberText, int width) {
  std::string text = numberText;
  // Only pads; a text already wider than the field comes back uncut.
  if (text.size() < static_cast<size_t>(width)) text.resize(static_cast<size_t>(width), ' ');
  return text;
}

void WriteDirDate(const unsigned char* bytes, char* out) {
  WriteDatePart(bytes[1], out);
  out[2] = '/';
  WriteDatePart(bytes[2], out + 3);
  out[5] = '/';
  WriteDatePart(bytes[0], out + 6);
  // Three blanks (or bytes that read as them) are no date.
  if (std::string_view(out, 8) == "32/32/32") kNoDate.copy(out, kNoDate.size());
}

std::string FormatDirDate(const unsigned char* bytes) {
  Region region(region::Shared);
  // The text needs its full eight characters first, because WriteDirDate writes in place and adds
  // no terminator.
  std::string text(kNoDate.size(), ' ');
  WriteDirDate(bytes, text.data());
  return text;
}

std::string FormatPackedDate(const unsigned char* bytes) {
  Region region(region::FormatPackedDate);
  // Both empty forms, two zero bytes and two blanks, are caught before unpacking, which would
  // otherwise treat them as a date.
  if ((bytes[0] == 0 && bytes[1] == 0) || (bytes[0] == ' ' && bytes[1] == ' ')) return kNoDate;
  const CalendarDate date = UnpackDate(bytes[0], bytes[1]);
  const std::string year = NumberText(date.year);
  return TwoDigits(date.month) + "/" + TwoDigits(date.day) + "/" + year.substr(year.size() - 2);
}

std::string EchoName(unsigned char stored) {
  size_t k = kEchoLetters.find(static_cast<char>(stored));
  // An unknown letter shows as the third name, RBBS.
  if (k == std::string_view::npos) k = 2;
  return kEchoNames.substr(k * kNameWidth, kNameWidth);
}

std::string ProtocolName(unsigned char stored) {
  const size_t k = kProtocolKeys.find(static_cast<char>(stored));
  if (k == std::string::npos) {
    // An unknown code shows as the byte itself, padded with 11 blanks to the usual width.
    return std::string(1, static_cast<char>(stored)) + std::string(kNameWidth - 1, ' ');
  }
  return kProtocolNames[k];
}

}  // namespace kalvore
