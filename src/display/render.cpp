// The values of one user record at their places on the record screen.
#include <cmath>
#include <cstdio>

#include "console/console.h"
#include "display/display.h"
#include "shell/failure.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore {

std::array<bool, 12> ShownFlags{};

namespace {

// Every value is written at the width of its longest text, so a shorter
// value never leaves characters of a longer one behind.
constexpr int kInt16Width = 6;       // "-32768"
constexpr int kSingleWidth = 13;     // "-1.234568E+38"
constexpr int kGraphicsWidth = 5;    // " 255 "
constexpr int kPageLengthWidth = 4;  // " 255"
constexpr int kSignificantDigits = 7;

const std::string kNoDate = "00/00/00";
const std::string kEchoNames = "Caller      IntermediateRBBS        ";
constexpr int kNameWidth = 12;
const std::string kProtocolKeys = " 0ABCGIKNWXYZ";
constexpr std::array<const char*, 13> kProtocolNames{
    "None        ", "None        ", "Ascii       ", "Batch Ymodem", "CRC/Xmodem  ",
    "Ymodem/G    ", "Imodem      ", "Kermit      ", "None        ", "W/Xmodem    ",
    "Xmodem      ", "Ymodem      ", "Zmodem      ",
};

struct FlagPlace {
  int row;
  int col;
};
constexpr std::array<FlagPlace, 12> kFlagPlaces{{
    {3, 64},
    {4, 64},
    {5, 61},
    {6, 68},
    {7, 63},
    {8, 68},
    {9, 63},
    {10, 65},
    {11, 68},
    {12, 65},
    {13, 63},
    {14, 62},
}};

void At(int row, int col) { MoveCursor(row, col, 0); }

void WriteInt16(int row, int col, const UserRecord& r, FieldSpan span) {
  At(row, col);
  WriteText(NumberField(NumberText(FieldInt16(r, span)), kInt16Width));
}

void WriteSingle(int row, int col, const UserRecord& r, FieldSpan span) {
  At(row, col);
  WriteText(NumberField(SingleText(FieldSingle(r, span)), kSingleWidth));
}

void WriteRaw(int row, int col, const UserRecord& r, FieldSpan span) {
  At(row, col);
  WriteGlyphs(FieldText(r, span));
}

// The last two characters of a date part's number text, a blank made "0".
std::string DatePart(long value) {
  std::string text = NumberText(value);
  text = text.substr(text.size() - 2);
  if (text[0] == ' ') text[0] = '0';
  return text;
}

std::string TwoDigits(int value) {
  std::string text = "00" + std::to_string(value);
  return text.substr(text.size() - 2);
}

}  // namespace

std::string NumberText(long value) {
  const long long n = value;
  return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -n : n);
}

std::string SingleText(float value) {
  const double whole = std::trunc(static_cast<double>(value));
  const std::string sign = whole < 0 ? "-" : " ";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(whole));
  const std::string digits = buffer;
  if (digits.size() <= static_cast<size_t>(kSignificantDigits)) return sign + digits;

  // Seven significant digits, a dropped digit of 5 or more rounding up.
  std::string kept = digits.substr(0, kSignificantDigits);
  int exponent = static_cast<int>(digits.size()) - 1;
  if (digits[kSignificantDigits] >= '5') {
    int i = kSignificantDigits - 1;
    while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      kept = "1" + kept.substr(0, kSignificantDigits - 1);
      ++exponent;
    } else {
      ++kept[static_cast<size_t>(i)];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  std::string text = sign + kept.substr(0, 1);
  if (kept.size() > 1) text += "." + kept.substr(1);
  char power[8];
  std::snprintf(power, sizeof power, "E+%02d", exponent);
  return text + power;
}

std::string NumberField(const std::string& numberText, int width) {
  std::string text = numberText;
  if (text.size() < static_cast<size_t>(width)) text.resize(static_cast<size_t>(width), ' ');
  return text;
}

std::string FormatDirDate(const unsigned char* bytes) {
  Region region(9);
  const std::string text = DatePart(bytes[1]) + "/" + DatePart(bytes[2]) + "/" + DatePart(bytes[0]);
  return text == "32/32/32" ? kNoDate : text;
}

std::string FormatPackedDate(const unsigned char* bytes) {
  Region region(11480);
  if ((bytes[0] == 0 && bytes[1] == 0) || (bytes[0] == ' ' && bytes[1] == ' ')) return kNoDate;
  const CalendarDate date = UnpackDate(bytes[0], bytes[1]);
  const std::string year = NumberText(date.year);
  return TwoDigits(date.month) + "/" + TwoDigits(date.day) + "/" + year.substr(year.size() - 2);
}

std::string EchoName(unsigned char stored) {
  size_t k = std::string("CIR").find(static_cast<char>(stored));
  if (k == std::string::npos) k = 2;
  return kEchoNames.substr(k * kNameWidth, kNameWidth);
}

std::string ProtocolName(unsigned char stored) {
  const size_t k = kProtocolKeys.find(static_cast<char>(stored));
  if (k == std::string::npos) {
    return std::string(1, static_cast<char>(stored)) + std::string(kNameWidth - 1, ' ');
  }
  return kProtocolNames[k];
}

void ShowRecordNumber(int n) {
  At(kRecordNumberRow, kRecordNumberCol);
  WriteText(NumberField(NumberText(n), kRecordNumberWidth));
}

void ShowRecord() {
  Region region(9);
  LoadRecord(CurrentRecordNumber);
  const UserRecord& r = RecordCopy;
  SetColor(ValueColor);

  ShowRecordNumber(CurrentRecordNumber);
  WriteRaw(4, 17, r, field::UserName);
  WriteRaw(5, 18, r, field::CityState);
  WriteInt16(6, 15, r, field::SecurityLevel);
  WriteRaw(7, 16, r, field::Password);
  WriteInt16(8, 15, r, field::HighestMessageRead);
  WriteInt16(9, 15, r, field::TimesOn);
  WriteRaw(10, 15, r, field::LastOn);
  WriteSingle(11, 27, r, field::FilesDownloadedLastDay);
  WriteSingle(12, 27, r, field::BytesDownloadedLastDay);
  WriteInt16(13, 16, r, field::TimeUsed);
  At(14, 17);
  WriteGlyphs(EchoName(static_cast<unsigned char>(FieldByte(r, field::EchoMode))));
  At(15, 21);
  WriteText(FormatDirDate(r.data() + (field::LastDirDate.first - 1)));
  WriteInt16(16, 20, r, field::FilesDownloadedEver);
  WriteInt16(17, 20, r, field::FilesUploadedEver);
  WriteSingle(18, 20, r, field::BytesDownloadedEver);
  WriteSingle(19, 20, r, field::BytesUploadedEver);
  At(18, 60);
  WriteText(NumberField(NumberText(FieldByte(r, field::GraphicsCode)) + " ", kGraphicsWidth));
  At(19, 61);
  WriteGlyphs(ProtocolName(static_cast<unsigned char>(FieldByte(r, field::ProtocolCode))));

  const int16_t flags = FieldInt16(r, field::OptionFlags);
  for (size_t k = 0; k < kFlagPlaces.size(); ++k) {
    ShownFlags[k] = OptionFlag(flags, static_cast<int>(k));
    At(kFlagPlaces[k].row, kFlagPlaces[k].col);
    WriteText(ShownFlags[k] ? "Yes" : "No ");
  }

  WriteInt16(15, 64, r, field::RightMargin);
  At(16, 63);
  WriteText(NumberField(NumberText(FieldByte(r, field::PageLength)), kPageLengthWidth));
  At(17, 70);
  WriteText(FormatPackedDate(r.data() + (field::SubscriptionDate.first - 1)));

  SetColor(LabelColor);
}

}  // namespace kalvore
