/* The C interface's side of the scenario that scenario_test.sh plays through
 * both interfaces: `scenario_render -o OUT SONG STEP...`, where SONG "-" is
 * the built-in song and the steps, the output and the exit status are those
 * of the reference host (tests/reference/reference_host.cpp) that the
 * scenario uses: channels N, seek TICK, breakpoint TICK CMD, commands and
 * position. Includes only kelvor_c.h. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelvor_c.h"

#define MAX_COMMANDS 64

struct commands {
  uint32_t received[MAX_COMMANDS];
  size_t count;
};

static void keep_command(void* user, uint32_t command) {
  struct commands* commands = (struct commands*)user;
  if (commands->count < MAX_COMMANDS) commands->received[commands->count++] = command;
}

static void swallow(void* user, const char* line) {
  (void)user;
  (void)line;
}

/* Decimal or 0x hexadecimal, as the reference host reads them. */
static int number(const char* text, unsigned long* value) {
  char* end = NULL;
  errno = 0;
  *value = strtoul(text, &end, 0);
  return text[0] >= '0' && text[0] <= '9' && *end == '\0' && errno == 0;
}

/* The mix of `count` samples, then each channel's own. */
static int render_channels(kelvor_song* song, FILE* out, size_t count) {
  const int channels = kelvor_song_channel_count(song);
  float* mix = (float*)calloc(count + 1, sizeof(float));
  float* each[KELVOR_CHANNEL_SLOTS] = {NULL, NULL, NULL, NULL};
  int c, good = mix != NULL;
  for (c = 0; c < channels; ++c) {
    each[c] = (float*)calloc(count + 1, sizeof(float));
    good = good && each[c] != NULL;
  }
  if (good && kelvor_song_render_channels(song, mix, each, count) != count) good = 0;
  if (good) fwrite(mix, sizeof(float), count, out);
  for (c = 0; c < channels; ++c) {
    if (good) fwrite(each[c], sizeof(float), count, out);
    free(each[c]);
  }
  free(mix);
  return good;
}

enum step { STEP_CHANNELS, STEP_SEEK, STEP_BREAKPOINT, STEP_COMMANDS, STEP_POSITION, STEP_KINDS };
static const char* const kStepNames[STEP_KINDS] = {"channels", "seek", "breakpoint", "commands",
                                                   "position"};
static const int kStepWords[STEP_KINDS] = {1, 1, 2, 0, 0}; /* numbers after the name */

static int find_step(const char* name) {
  int k;
  for (k = 0; k < STEP_KINDS; ++k) {
    if (strcmp(name, kStepNames[k]) == 0) break;
  }
  return k;
}

/* Reads the step at argv[*i] into its kind and numbers and moves *i past it;
 * 0 for a step this side does not know or a bad number. */
static int read_step(int argc, char** argv, int* i, enum step* kind, unsigned long* numbers) {
  const int k = find_step(argv[*i]);
  int w;
  if (k == STEP_KINDS || *i + kStepWords[k] >= argc) return 0;
  for (w = 0; w < kStepWords[k]; ++w) {
    if (!number(argv[*i + 1 + w], &numbers[w])) return 0;
  }
  *kind = (enum step)k;
  *i += 1 + kStepWords[k];
  return 1;
}

/* 0 when the step's call failed. */
static int perform(kelvor_song* song, FILE* out, const struct commands* commands, enum step kind,
                   const unsigned long* numbers) {
  uint32_t position;
  switch (kind) {
    case STEP_CHANNELS:
      return render_channels(song, out, numbers[0]);
    case STEP_SEEK:
      kelvor_song_seek(song, (uint32_t)numbers[0]);
      return 1;
    case STEP_BREAKPOINT:
      return kelvor_song_set_breakpoint(song, (uint32_t)numbers[0], (uint32_t)numbers[1]) == 0;
    case STEP_COMMANDS:
      fwrite(commands->received, sizeof(uint32_t), commands->count, out);
      return 1;
    case STEP_POSITION:
      position = kelvor_song_position(song);
      fwrite(&position, sizeof position, 1, out);
      return 1;
    default:
      return 0;
  }
}

int main(int argc, char** argv) {
  struct commands commands;
  kelvor_song* song;
  FILE* out;
  enum step kind = STEP_KINDS;
  unsigned long numbers[2] = {0, 0};
  int i = 4, good = 1;
  if (argc < 4 || strcmp(argv[1], "-o") != 0) return 2;
  out = fopen(argv[2], "wb");
  if (!out) return 2;
  kelvor_set_log(swallow, NULL); /* the breakpoint traces */
  song = strcmp(argv[3], "-") == 0 ? kelvor_song_new_default() : kelvor_song_load(argv[3]);
  if (!song) {
    fprintf(out, "failed: %s", kelvor_last_error());
    return fclose(out) == 0 ? 1 : 2;
  }
  commands.count = 0;
  kelvor_song_set_break_handler(song, keep_command, &commands);
  while (good && i < argc) {
    good =
        read_step(argc, argv, &i, &kind, numbers) && perform(song, out, &commands, kind, numbers);
  }
  kelvor_song_free(song);
  if (fclose(out) != 0) return 2;
  return good ? 0 : 2;
}
