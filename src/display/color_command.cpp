// The C command: steps to the next of the seven colour schemes.
#include "display/display.h"
#include "shell/failure.h"
#include "shell/shell.h"

namespace kalvore {

void CycleColorScheme() {
  Region region(1);
  ++ColorSchemeIndex;
  if (ColorSchemeIndex > static_cast<int>(kColorSchemes.size())) ColorSchemeIndex = 1;
  const ColorScheme& scheme = kColorSchemes[static_cast<size_t>(ColorSchemeIndex - 1)];
  TitleColor = scheme.title;
  LabelColor = scheme.label;
  ValueColor = scheme.value;
  ShowRecord();
  // The labels and the command bar are repainted on the way back.
  AbandonCommand();
}

}  // namespace kalvore
