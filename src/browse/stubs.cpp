// Placeholders until browsing lands.
#include "browse/browse.h"
#include "userfile/usersfile.h"

namespace kalvore {
void NextCommand() {}
void PreviousCommand() {}
void BeginningCommand() { LoadRecord(1); }
void EndCommand() {}
void ScanCommand() {}
}  // namespace kalvore
