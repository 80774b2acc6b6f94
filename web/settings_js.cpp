// Writes the instrument settings of the song file's table, by name with
// their KELVOR_INS_* numbers, as a JavaScript export of the module, so that
// the package and the editor take them from the library. Run by the build.
#include <cstdio>

#include "songfields.h"

int main() {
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
  return 0;
}
