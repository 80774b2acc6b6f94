// A host built outside the kelvor tree against the installed package: it
// fills the built-in song, renders a tenth of a second and fails when that
// is silent or leaves -1 to 1.
#include <kelvor.h>

#include <cmath>
#include <cstdio>

// The library exports a main of its own; the host defines its own, so the
// linker never has to pick one.
int main() {
  Song song;
  song.AllocDefSong();
  if (song.InitCheck() != 0) {
    std::fprintf(stderr, "consumer: the built-in song does not check\n");
    return 1;
  }
  float buffer[4410];
  song.Play(buffer, 4410);
  double peak = 0.0;
  for (float sample : buffer) {
    if (!(sample >= -1.0f && sample <= 1.0f)) {
      std::fprintf(stderr, "consumer: sample %g outside -1 to 1\n", sample);
      return 1;
    }
    peak = std::fmax(peak, std::fabs(static_cast<double>(sample)));
  }
  if (peak == 0.0) {
    std::fprintf(stderr, "consumer: silence\n");
    return 1;
  }
  std::printf("consumer: peak %.6f at tick %lu\n", peak, song.GetPos());
  return 0;
}
