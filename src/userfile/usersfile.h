// Record-level access to the user file: existence check, opening, length,
// and one 128-byte read or write per record. Nothing is cached.
#pragma once

#include <cstdint>
#include <string>

#include "userfile/record.h"

namespace kalvore {

// The largest record number the program reaches; a longer file is handled
// as holding its first kMaxRecords records.
inline constexpr int kMaxRecords = 32767;

extern UserRecord RecordBuffer;      // transfer area of the open file
extern UserRecord RecordCopy;        // working copy of the record on screen
extern int16_t CurrentRecordNumber;  // record RecordCopy came from

// Succeeds when a file of that name exists and can be a user file; raises
// 53 (missing), 76 (a directory of the path missing or not a directory),
// 64 (an invalid or over-long name) or 75 (access refused, or not a plain
// file) otherwise. Creates and changes nothing.
void CheckUserFileExists(const std::string& name);

// Opens for reading and writing, falling back to reading only.
void OpenUsersFile(const std::string& name);
void CloseUsersFile();
bool UsersFileIsOpen();

int64_t FileLength();
// L / 128 as a real number, for the Next command's end test (capped).
double RecordQuotient();
// L / 128 rounded, ties to even (capped).
int RecordCount();

void ReadRecord(int n);   // into RecordBuffer; raises 63 for n <= 0
void LoadRecord(int n);   // ReadRecord, then RecordCopy = RecordBuffer
void StoreRecord(int n);  // RecordCopy written as record n, on disk before return

// The failure code of an errno value from the file system.
int FailureCodeOf(int error);

}  // namespace kalvore
