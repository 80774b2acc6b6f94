/* A C host built outside the kelvor tree against the installed package: it
 * renders a tenth of a second of the built-in song through the C interface
 * and fails when that is silent or leaves -1 to 1. */
#include <kelvor_c.h>
#include <math.h>
#include <stdio.h>

int main(void) {
  static float buffer[4410];
  double peak = 0.0;
  size_t i;
  kelvor_song* song = kelvor_song_new_default();
  if (!song || kelvor_song_render(song, buffer, 4410) != 4410) {
    fprintf(stderr, "c-consumer: %s\n", kelvor_last_error());
    return 1;
  }
  for (i = 0; i < 4410; ++i) {
    if (!(buffer[i] >= -1.0f && buffer[i] <= 1.0f)) {
      fprintf(stderr, "c-consumer: sample %g outside -1 to 1\n", buffer[i]);
      return 1;
    }
    if (fabs(buffer[i]) > peak) peak = fabs(buffer[i]);
  }
  if (peak == 0.0) {
    fprintf(stderr, "c-consumer: silence\n");
    return 1;
  }
  printf("c-consumer: kelvor %s, peak %.6f at tick %u\n", kelvor_version(), peak,
         (unsigned)kelvor_song_position(song));
  kelvor_song_free(song);
  return 0;
}
