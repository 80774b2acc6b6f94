/* The scenario through the C interface: `scenario_render SONG OUT`, where
 * SONG "-" is the built-in song. Includes only kelvor_c.h. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kelvor_c.h"
#include "scenario.h"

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

static int render_step(kelvor_song* song, FILE* out, size_t count) {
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

int main(int argc, char** argv) {
  struct commands commands;
  kelvor_song* song;
  FILE* out;
  uint32_t position;
  int i, good = 1;
  if (argc != 3) return 2;
  out = fopen(argv[2], "wb");
  if (!out) return 2;
  kelvor_set_log(swallow, NULL); /* the breakpoint traces */
  song = strcmp(argv[1], "-") == 0 ? kelvor_song_new_default() : kelvor_song_load(argv[1]);
  if (!song) {
    fprintf(out, "failed: %s", kelvor_last_error());
    return fclose(out) == 0 ? 0 : 2;
  }
  commands.count = 0;
  kelvor_song_set_break_handler(song, keep_command, &commands);
  for (i = 0; i < SCENARIO_BREAKPOINT_COUNT; ++i) {
    good = good && kelvor_song_set_breakpoint(song, kScenarioBreakpoints[i].tick,
                                              kScenarioBreakpoints[i].command) == 0;
  }
  for (i = 0; good && i < SCENARIO_STEP_COUNT; ++i) {
    if (kScenarioSteps[i].kind == SCENARIO_SEEK) {
      kelvor_song_seek(song, kScenarioSteps[i].value);
    } else {
      good = render_step(song, out, kScenarioSteps[i].value);
    }
  }
  fwrite(commands.received, sizeof(uint32_t), commands.count, out);
  position = kelvor_song_position(song);
  fwrite(&position, sizeof position, 1, out);
  kelvor_song_free(song);
  if (fclose(out) != 0) return 2;
  return good ? 0 : 1;
}
