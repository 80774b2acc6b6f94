// Writes what the song file's code knows that the package and the editor
// check against, as JavaScript exports of the module: the instrument
// settings of the song file's table by name with their KELVOR_INS_* numbers,
// the longest name a file carries whole and the names records take when none
// is given. Run by the build.
#include <cstdio>

#include "savecheck.h"
#include "song.h"
#include "songfields.h"

namespace {

void PrintSettings() {
  constexpr int kCount = KELVOR_INS_SETTING_COUNT;
  const char* byNumber[kCount] = {};
  for (const auto& setting : kelvor::kInsSettings) byNumber[setting.number] = setting.name;
  std::printf("\n// The instrument settings by name, their numbers the C interface's.\n");
  std::printf("export const INS_SETTINGS = Object.freeze({");
  // By number, as the C interface's enumerators stand.
  for (int number = 0; number < kCount; ++number) {
    std::printf("%s %s: %d", number == 0 ? "" : ",", byNumber[number], number);
  }
  std::printf(" });\n");
}

// The names hold no quote or backslash, so they print as they are.
void PrintNames() {
  std::printf("\n// The longest name a song file carries whole, in UTF-8 bytes.\n");
  std::printf("export const NAME_BYTES = %d;\n", kelvor::kFileNameBytes);
  std::printf("// The names records take when none is given.\n");
  std::printf(
      "export const DEFAULT_NAMES = Object.freeze({ song: '%s', channel: '%s', part: '%s', ins: "
      "'%s' });\n",
      kSongDefaultName, kChannelDefaultName, kPartDefaultName, kInsDefaultName);
}

}  // namespace

int main() {
  PrintSettings();
  PrintNames();
  return 0;
}
