// The library's exported main: writes the four-byte file "testfil" in the
// current directory, a smoke test of the zero run-length code.
#include "kelvor.h"
#include "txt.h"

// 258 zeros: one full run of 256 (0x00 0xFF), then a run of 2 (0x00 0x01)
// whose count byte the destructor writes. The stream's status is not looked
// at: a stream that failed to open writes nothing.
KELVOR_API int main() {
  txt* stream = new txt("testfil", true);
  stream->IsBin(true);
  stream->IsRLE(true);
  for (int i = 0; i < 258; i++) stream->Val(0, 1);
  delete stream;
  return 0;
}
