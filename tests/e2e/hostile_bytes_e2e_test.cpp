// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Every byte value 0-255 in every text field of the user file, in the
// file's name and typed at every prompt: the terminal receives only what the
// program makes itself. The raw output, in a UTF-8 and in the C locale, is
// read as a terminal would read it, and every control it holds must be one
// of the plain forms a screen program sends (cursor placing, colours,
// modes, the bell): no OSC, DCS or other string controls, no C1 controls,
// no C0 controls but CR, LF, BS and BEL, no cursor placing off the 25 x 80
// screen, no report requests, and in the C locale no byte above 127.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "support/compare.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore::e2e {
namespace {

using kalvore::testing::FileOf;
using kalvore::testing::MakeUser;
using kalvore::testing::SameUserFile;
using kalvore::testing::TempDir;

// Byte strings a leaking program would turn into terminal commands.
const std::vector<std::string> kAttacks = {
    "\x1b]0;PWNED\x07",    // window title (OSC)
    "\x1b]52;c;AAAA\x07",  // clipboard (OSC)
    "\x1b[6n",             // cursor position report request
    "\x1b[99;199H",        // cursor off the screen
    "\x1bP+q6b64\x1b\\",   // DCS request
    "\x9b"
    "6n",  // C1 CSI
    "\x9d"
    "0;X\x9c",       // C1 OSC
    "\x0e\x0f\x05",  // SO, SI, ENQ
    "\x1b"
    "c",  // full reset
};

// Users whose text fields together hold every byte 0-255, and the attacks.
std::vector<UserRecord> HostileUsers() {
  std::string bytes;
  for (const std::string& a : kAttacks) bytes += a;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  std::vector<UserRecord> users;
  size_t at = 0;
  while (at < bytes.size()) {
    UserRecord r = MakeUser("X");
    for (const FieldSpan& f : {field::UserName, field::Password, field::CityState, field::LastOn}) {
      const std::string part = bytes.substr(std::min(at, bytes.size()), f.width);
      PutField(r, f, EncodeText(part, f.width));
      at += f.width;
    }
    // Echo and protocol are shown too: an unknown protocol byte as itself.
    r[field::ProtocolCode.first - 1] = static_cast<unsigned char>(0x1b + users.size());
    PutField(r, field::SecurityLevel, EncodeInt16(10).data());
    users.push_back(r);
  }
  return users;
}

struct Problem {
  size_t at;
  std::string what;
};

int Param(const std::string& params, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = params.find(';', start);
    if (start == std::string::npos) return -1;
    ++start;
  }
  return std::atoi(params.c_str() + start);
}

// Reads the output as a terminal does; returns what is not a plain screen
// program's own control.
std::vector<Problem> ForeignControls(const std::string& out, bool utf8) {
  std::vector<Problem> problems;
  const std::set<char> csiFinals = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'J', 'K', 'L', 'M',
                                    'P', 'S', 'T', 'X', '@', 'd', 'f', 'h', 'l', 'm', 'r', ']'};
  for (size_t i = 0; i < out.size();) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1b) {
      if (i + 1 >= out.size()) {
        problems.push_back({i, "a lone ESC at the end"});
        break;
      }
      const char next = out[i + 1];
      if (next == '[') {
        size_t j = i + 2;
        std::string params;
        while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';' ||
                                  out[j] == '?' || out[j] == '>' || out[j] == '=')) {
          params += out[j++];
        }
        if (j >= out.size() || csiFinals.count(out[j]) == 0) {
          problems.push_back({i, "CSI " + params + (j < out.size() ? std::string(1, out[j]) : "")});
          i = j + 1;
          continue;
        }
        const char final = out[j];
        if (final == 'H' || final == 'f') {
          const int row = Param(params, 0), col = Param(params, 1);
          if (row > 25 || col > 80) problems.push_back({i, "cursor to " + params});
        }
        i = j + 1;
      } else if (next == '(' || next == ')') {
        i += 3;  // a character set: B (ASCII) or 0 (line drawing)
        // G0 put back to ASCII and shifted in: the reset of a full repaint.
        if (next == '(' && out[i - 1] == 'B' && i < out.size() && out[i] == '\x0f') ++i;
      } else if (next == '7' || next == '8' || next == '=' || next == '>' || next == 'M') {
        i += 2;
      } else {
        problems.push_back({i, std::string("ESC ") + next});
        i += 2;
      }
    } else if (c < 0x20 || c == 0x7f) {
      if (c != '\r' && c != '\n' && c != '\b' && c != '\a') {
        problems.push_back({i, "C0 control " + std::to_string(c)});
      }
      ++i;
    } else if (c < 0x80) {
      ++i;
    } else if (!utf8) {
      problems.push_back({i, "byte " + std::to_string(c) + " in the C locale"});
      ++i;
    } else {
      // One UTF-8 character: no C1 control, nothing malformed.
      const int length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
      if (length == 0 || i + static_cast<size_t>(length) > out.size()) {
        problems.push_back({i, "malformed UTF-8 " + std::to_string(c)});
        ++i;
        continue;
      }
      if (c == 0xc2 && static_cast<unsigned char>(out[i + 1]) < 0xa0) {
        problems.push_back({i, "C1 control"});
      }
      i += static_cast<size_t>(length);
    }
  }
  return problems;
}

struct Locale {
  const char* name;
  const char* lcAll;
  bool utf8;
};

// The reading itself: each attack, were it sent raw, is caught.
TEST(ForeignControls, CatchEveryAttackSentRaw) {
  for (const std::string& attack : kAttacks) {
    EXPECT_FALSE(ForeignControls(attack, true).empty()) << ::testing::PrintToString(attack);
  }
  EXPECT_TRUE(
      ForeignControls("\x1b[1;1H\x1b[0;1;33;40mA\x1b[?25l\r\n\a\xe2\x94\x80", true).empty());
  EXPECT_FALSE(ForeignControls("\xe2\x94\x80", false).empty());
}

class HostileBytes : public ::testing::TestWithParam<Locale> {};

TEST_P(HostileBytes, ReachTheTerminalOnlyAsGlyphs) {
  const Locale locale = GetParam();
  TempDir dir;
  // The file's folder has a hostile name too.
  const std::string folder =
      dir.Path(std::string("d\x1b]0;PWNED\x07\x9b"
                           "6n\x01\xff\xfe"));
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::vector<UserRecord> users = HostileUsers();
  testing::WriteBytes(folder + "/USERS", FileOf(users));

  PtyRun run;
  LaunchOptions options;
  options.workDir = dir.dir();
  options.args = {folder + "/USERS"};
  options.env = {std::string("LC_ALL=") + locale.lcAll, std::string("LANG=") + locale.lcAll};
  Launch(run, options);
  ASSERT_TRUE(WaitUntil(run, [&] { return CellAt(run, 21, 75).ch == U'?'; })) << ScreenDump(run);

  // Step through every user, and open every kind of prompt with hostile
  // bytes typed at it (each abandoned or refused, so the file stays).
  std::string typed;
  for (const std::string& a : kAttacks) typed += a;
  for (int b = 1; b < 256; ++b) {
    // No Enter, no Escape, no Ctrl-C (it would end the run).
    if (b != '\r' && b != '\n' && b != 0x1b && b != 0x03) typed += static_cast<char>(b);
  }
  // Keys are sent apart, longer than the escape delay, where an Escape must
  // stand alone.
  auto send = [&](const std::string& keys, int pauseMs = 20) {
    SendBytes(run, keys);
    Pump(run, pauseMs);
  };
  for (size_t i = 0; i < users.size(); ++i) send("N");
  const std::vector<std::string> prompts = {"SN", "MA", "MG", "ML", "MC", "MH"};
  for (const std::string& prompt : prompts) {
    send(prompt);
    send(typed, 200);
    // The typed bytes end inside a string of the terminal's (the 8-bit OSC
    // 0x9D opens one): the first Escape ends it, the second empties the
    // line ...
    send("\x1b", 200);
    send("\x1b", 200);
    send("\r");  // ... and Enter alone gives the command up
  }
  send("M", 200);
  send("\x1b]0;X\x07", 200);  // at the field question: a string of the terminal's, no key
  send("8", 200);             // no field letter: the question is over
  send("D", 200);
  send("\x9b", 200);  // at the Delete question: no
  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run)) << ScreenDump(run);

  const std::vector<Problem> problems = ForeignControls(run.output, locale.utf8);
  for (size_t i = 0; i < problems.size() && i < 10; ++i) {
    ADD_FAILURE() << "at byte " << problems[i].at << ": " << problems[i].what;
  }
  EXPECT_TRUE(problems.empty()) << problems.size() << " foreign controls";
  EXPECT_PRED_FORMAT2(SameUserFile, testing::ReadBytes(folder + "/USERS"), FileOf(users))
      << "nothing stored";
}

INSTANTIATE_TEST_SUITE_P(Locales, HostileBytes,
                         ::testing::Values(Locale{"Utf8", "C.UTF-8", true},
                                           Locale{"C", "C", false}),
                         [](const ::testing::TestParamInfo<Locale>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kalvore::e2e
