// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-undo: lists the journal's entries of a user file and takes them
// back.
//
//   kalvore-undo [--list] [--format json] [--last N | --since TIME [--until TIME]
//                | --entry ID... | --run ID | --last-run] [--apply] [--force]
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
    "Usage: kalvore-undo [--list] [--format json] [--last N | --since TIME [--until TIME] |\n"
    "                    --entry ID... | --run ID | --last-run] [--apply] [--force] [FILE]\n"
    "Lists the journal's entries of the user file FILE (default USERS), newest\n"
    "first: every change the editor, kalvore-import and kalvore-undo stored, with\n"
    "its old and new bytes, and the run of the program that made it. Chosen\n"
    "entries are taken back, newest first, each only while its bytes are still\n"
    "what it wrote.\n"
    "\n"
    "  --list           list the entries (the default), all or those chosen\n"
    "  --format json    the listing as JSON: an array, one object an entry\n"
    "  --last N         choose the N newest changes of FILE\n"
    "  --since TIME     choose the changes from TIME on: YYYY-MM-DD [HH:MM[:SS]],\n"
    "                   local time, or UTC with a Z at the end\n"
    "  --until TIME     and up to TIME (alone: all changes up to TIME)\n"
    "  --entry ID       choose the entry ID (41, #41, 41,42 or 41-45; may be given\n"
    "                   again)\n"
    "  --run ID         choose the changes of one run of a program, by the run's id\n"
    "                   the listing shows (an import, an editor session)\n"
    "  --last-run       choose the changes of the newest run\n"
    "  --apply          revert the chosen entries (without it: what would be done)\n"
    "  --force          revert also entries that match FILE by its path alone or by\n"
    "                   its inode alone\n";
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
  const tool::ToolArguments arguments = ReadUndoCommandLine(argc, argv, usage.c_str());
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
