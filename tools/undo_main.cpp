// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-undo: lists the journal's entries of a user file and takes them
// back.
//
//   kalvore-undo [--list] [--last N | --since TIME | --entry ID...] [--apply]
//                [--journal FILE | --no-journal] [FILE]
//
// FILE defaults to USERS. Without --apply nothing is written. Exit status 0
// when every entry chosen was reverted (or needed nothing); 1 when one was
// left alone or could not be reverted, each one said; 2 with one line on
// standard error for wrong arguments, or a journal or user file that
// cannot be read.
#include <unistd.h>

#include <csignal>
#include <string>

#include "tools/tool.h"
#include "tools/undo.h"

namespace {

using namespace kalvore;

constexpr const char* kProgram = "kalvore-undo";
constexpr const char* kUsageBefore =
    "Usage: kalvore-undo [--list] [--last N | --since TIME | --entry ID...] [--apply] [FILE]\n"
    "Lists the journal's entries of the user file FILE (default USERS), newest\n"
    "first: every change the editor, kalvore-import and kalvore-undo stored, with\n"
    "its old and new bytes. Chosen entries are taken back, newest first, each only\n"
    "while its bytes are still what it wrote.\n"
    "\n"
    "  --list           list the entries (the default), all or those chosen\n"
    "  --last N         choose the N newest entries of FILE\n"
    "  --since TIME     choose the entries since TIME: YYYY-MM-DD [HH:MM[:SS]],\n"
    "                   local time, or UTC with a Z at the end\n"
    "  --entry ID       choose the entry ID (41, or 41,42; may be given again)\n"
    "  --apply          revert the chosen entries (without it: what would be done)\n";
constexpr const char* kUsageAfter =
    "  -h, --help       this text\n"
    "  --version        the version\n"
    "\n"
    "Each revert is stored as the editor stores a change, and journaled itself:\n"
    "an undo can be undone. Exit status: 0 when every chosen entry was reverted;\n"
    "1 when one was left alone (its bytes changed since) or could not be\n"
    "reverted; 2 when the arguments are wrong or the journal or the file cannot\n"
    "be read.\n";

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string usage = std::string(kUsageBefore) + tool::kJournalOptionsHelp + kUsageAfter;
  const tool::ToolArguments arguments = tool::ReadArguments(
      argc, argv, kProgram, usage.c_str(), {"--last", "--since", "--entry", "--journal"},
      {"--list", "--apply", "--no-journal"});
  if (arguments.exitStatus) return *arguments.exitStatus;
  UndoOptions options;
  if (const std::string why = ReadUndoArguments(arguments, options); !why.empty()) {
    return tool::Fail(kProgram, why + " (kalvore-undo --help)");
  }
  tool::Output out;
  out.fd = STDOUT_FILENO;
  tool::Output err;
  err.fd = STDERR_FILENO;
  const int status = UndoChanges(options, out, err);
  err.Flush();
  out.Flush();
  if (out.error != 0) return tool::OutputStatus(kProgram, out.error);
  return status;
}
