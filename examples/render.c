/* An example host in C: renders a song file (either form), or the built-in
 * song when none is given, to a file of raw samples (32-bit floats in the
 * machine's byte order, mono, 44100 per second), and prints every breakpoint
 * the song reports.
 *
 *   render_raw [-t SECONDS] OUT [SONG]
 *
 * Exit status: 0 when the song was rendered, 1 when it could not be loaded
 * or the output could not be written, 2 for a usage error. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelvor_c.h"

#define SAMPLE_RATE 44100  /* samples per second, fixed by the library */
#define BUFFER_SAMPLES 512 /* what one audio callback asks for */
#define MAX_SECONDS 3600.0

/* Runs inside kelvor_song_render, after the buffer is filled. */
static void print_break(void* user, uint32_t command) {
  const kelvor_song* song = (const kelvor_song*)user;
  printf("break: command 0x%lx (song at tick %lu)\n", (unsigned long)command,
         (unsigned long)kelvor_song_position(song));
}

/* The library's own lines (the breakpoint traces, load failures). */
static void print_log(void* user, const char* line) {
  (void)user;
  fprintf(stderr, "kelvor: %s\n", line);
}

/* Whether `path` ends in a song file's extension, in any case (SONG.KLT
 * too): an OUT that does was meant as the SONG, and writing raw samples
 * there would lose the song. */
static int names_song_file(const char* path) {
  const size_t length = strlen(path);
  char extension[5];
  size_t i;
  if (length < 4) return 0;
  for (i = 0; i < 4; ++i) extension[i] = (char)tolower((unsigned char)path[length - 4 + i]);
  extension[4] = '\0';
  return strcmp(extension, ".klt") == 0 || strcmp(extension, ".klv") == 0;
}

static int usage(void) {
  fprintf(stderr, "usage: render_raw [-t SECONDS] OUT [SONG]\n");
  return 2;
}

/* Renders `total` samples to `out` in host-sized buffers: 0, or -1 when the
 * file cannot be written. */
static int render_to(kelvor_song* song, FILE* out, unsigned long total) {
  float buffer[BUFFER_SAMPLES];
  unsigned long done = 0;
  while (done < total) {
    const size_t count = total - done < BUFFER_SAMPLES ? total - done : BUFFER_SAMPLES;
    kelvor_song_render(song, buffer, count);
    if (fwrite(buffer, sizeof(float), count, out) != count) return -1;
    done += count;
  }
  return 0;
}

int main(int argc, char** argv) {
  double seconds = 3.0;
  const char* out_path;
  const char* song_path;
  kelvor_song* song;
  FILE* out;
  unsigned long total;
  int arg = 1, failed, channels;

  if (arg + 1 < argc && strcmp(argv[arg], "-t") == 0) {
    char* end;
    seconds = strtod(argv[arg + 1], &end);
    if (*end != '\0' || !(seconds > 0.0 && seconds <= MAX_SECONDS)) return usage();
    arg += 2;
  }
  if (argc - arg < 1 || argc - arg > 2) return usage();
  out_path = argv[arg];
  song_path = argc - arg == 2 ? argv[arg + 1] : NULL;
  if (names_song_file(out_path)) {
    fprintf(stderr, "render_raw: %s is a song file; OUT comes first, then SONG\n", out_path);
    return usage();
  }

  kelvor_set_log(print_log, NULL);
  song = song_path ? kelvor_song_load(song_path) : kelvor_song_new_default();
  if (!song) {
    fprintf(stderr, "render_raw: %s\n", kelvor_last_error());
    return 1;
  }
  kelvor_song_set_break_handler(song, print_break, song);
  channels = kelvor_song_channel_count(song);
  printf("song \"%s\": %d channel%s, %lu ticks a pass, %u samples/tick\n", kelvor_song_name(song),
         channels, channels == 1 ? "" : "s", (unsigned long)kelvor_song_pass_ticks(song),
         kelvor_song_tick_samples(song));

  out = fopen(out_path, "wb");
  if (!out) {
    perror(out_path);
    kelvor_song_free(song);
    return 1;
  }
  total = (unsigned long)(seconds * SAMPLE_RATE + 0.5);
  failed = render_to(song, out, total) != 0;
  if (fclose(out) != 0) failed = 1;
  if (failed) {
    perror(out_path);
  } else {
    printf("rendered %lu samples to %s, now at tick %lu\n", total, out_path,
           (unsigned long)kelvor_song_position(song));
  }
  kelvor_song_free(song);
  return failed ? 1 : 0;
}
