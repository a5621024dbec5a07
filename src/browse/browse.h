// Moving between records and searching them.
#pragma once

namespace kalvore {

void NextCommand();
void PreviousCommand();
void BeginningCommand();
void EndCommand();
void ScanCommand();

}  // namespace kalvore
