/* The C interface from C: bad calls answered by their failure values, the
 * song file round trip through memory, the record calls, the log sink, the
 * break handler and the stereo mix. */
#define _POSIX_C_SOURCE 200809L

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check.h"
#include "kelvor_c.h"

/* ---- Helpers ------------------------------------------------------------ */

/* True when the last error contains `part`. */
static int error_says(const char* part) {
  if (strstr(kelvor_last_error(), part)) return 1;
  fprintf(stderr, "  last error \"%s\" does not say \"%s\"\n", kelvor_last_error(), part);
  return 0;
}

/* A call answered by its failure value, with a message that says why. The
 * messages of consecutive checks differ, so each check sees its own. */
#define CHECK_FAILS(call, failure, says) \
  do {                                   \
    CHECK((call) == (failure));          \
    CHECK(error_says(says));             \
  } while (0)

struct lines {
  char text[16][128];
  int count;
};

static void collect(void* user, const char* line) {
  struct lines* lines = (struct lines*)user;
  if (lines->count < 16) {
    strncpy(lines->text[lines->count], line, sizeof lines->text[0] - 1);
    lines->text[lines->count][sizeof lines->text[0] - 1] = '\0';
  }
  ++lines->count;
}

static unsigned char* read_file(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  unsigned char* bytes = NULL;
  long length;
  *size = 0;
  if (!file) return NULL;
  if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) >= 0 &&
      fseek(file, 0, SEEK_SET) == 0) {
    bytes = (unsigned char*)malloc((size_t)length + 1);
    if (bytes && fread(bytes, 1, (size_t)length, file) == (size_t)length) {
      *size = (size_t)length;
    } else {
      free(bytes);
      bytes = NULL;
    }
  }
  fclose(file);
  return bytes;
}

static int same_bytes(const void* a, size_t a_size, const void* b, size_t b_size) {
  return a && b && a_size == b_size && memcmp(a, b, a_size) == 0;
}

static void swallow(void* user, const char* line) {
  (void)user;
  (void)line;
}

/* Standard error into a temporary file while `redirect_stderr` holds it. */
static int saved_stderr = -1;
static FILE* captured_stderr;

static void redirect_stderr(void) {
  fflush(stderr);
  captured_stderr = tmpfile();
  saved_stderr = dup(2);
  if (captured_stderr) dup2(fileno(captured_stderr), 2);
}

/* Restores standard error; the bytes written to it meanwhile. */
static long restore_stderr(void) {
  long written;
  fflush(stderr);
  dup2(saved_stderr, 2);
  close(saved_stderr);
  if (!captured_stderr) return -1;
  fseek(captured_stderr, 0, SEEK_END);
  written = ftell(captured_stderr);
  fclose(captured_stderr);
  return written;
}

/* ---- Bad calls ----------------------------------------------------------- */

static void test_null_song(void) {
  float buffer[4];
  float* channels[KELVOR_CHANNEL_SLOTS] = {buffer, NULL, NULL, NULL};
  size_t size = 7;
  kelvor_position position;
  kelvor_row row;
  uint32_t command;
  kelvor_set_log(swallow, NULL); /* the load failures' lines */
  CHECK_FAILS(kelvor_song_render(NULL, buffer, 4), 0, "song is NULL");
  CHECK_FAILS(kelvor_song_load(NULL), NULL, "path is NULL");
  CHECK_FAILS(kelvor_song_render_channels(NULL, buffer, channels, 4), 0, "song is NULL");
  CHECK_FAILS(kelvor_song_load_memory(NULL, 10), NULL, "data is NULL");
  CHECK_FAILS(kelvor_song_position(NULL), 0, "song is NULL");
  CHECK_FAILS(kelvor_song_load_memory("KLVT", 0), NULL, "empty");
  CHECK_FAILS(kelvor_song_pass_ticks(NULL), 0, "song is NULL");
  CHECK_FAILS(kelvor_song_save(NULL, NULL, 0), -1, "path is NULL");
  CHECK_FAILS(kelvor_song_tick_samples(NULL), 0, "song is NULL");
  CHECK_FAILS(kelvor_song_save(NULL, "/tmp/never-written", 1), -1, "song is NULL");
  CHECK_FAILS(kelvor_song_save_memory(NULL, 0, &size), NULL, "song is NULL");
  CHECK(size == 0);
  CHECK_FAILS(kelvor_song_load("/nonexistent/folder/song.klt"), NULL,
              "/nonexistent/folder/song.klt: no such file");
  CHECK_FAILS(kelvor_song_channel_count(NULL), -1, "song is NULL");
  CHECK_FAILS(kelvor_song_load("/nonexistent/folder/other.klv"), NULL, "other.klv");
  CHECK_FAILS(kelvor_song_part_count(NULL), -1, "song is NULL");
  CHECK_FAILS(kelvor_song_load_memory("KLVD\1", 5), NULL, "song data: file ends early");
  CHECK_FAILS(kelvor_song_load("/"), NULL, "/: is a directory");
  CHECK_FAILS(kelvor_song_load_memory("\x89PNG\r\n\x1a\nxx", 10), NULL,
              "song data: not a kelvor song file");
  CHECK_FAILS(kelvor_song_ins_count(NULL), -1, "song is NULL");
  CHECK_FAILS(kelvor_song_load_memory("KLVT\n", 5), NULL, "song data");
  CHECK_FAILS(kelvor_song_channel_position(NULL, 0, &position), -1, "song is NULL");
  CHECK_FAILS(kelvor_song_load(""), NULL, ": no such file");
  CHECK_FAILS(kelvor_song_row(NULL, 0, 0, &row), -1, "song is NULL");
  CHECK_FAILS(kelvor_song_load_memory(NULL, 0), NULL, "data is NULL");
  CHECK_FAILS(kelvor_song_breakpoint(NULL, 0, &command), -1, "song is NULL");
  CHECK_FAILS(kelvor_song_load(NULL), NULL, "path is NULL");
  CHECK_FAILS(kelvor_song_name(NULL), NULL, "song is NULL");
  CHECK_FAILS(kelvor_song_load(NULL), NULL, "path is NULL");
  CHECK_FAILS(kelvor_song_new_channel(NULL), -1, "song is NULL");
  /* Calls without a result still must not crash. */
  kelvor_song_seek(NULL, 5);
  kelvor_song_set_break_handler(NULL, NULL, NULL);
  kelvor_song_free(NULL);
  kelvor_free(NULL);
  kelvor_set_log(NULL, NULL);
}

/* Every index one past its range, and values outside their range, on the
 * built-in song (1 channel, 1 part, 2 instruments, no breakpoints). */
static void test_out_of_range(void) {
  kelvor_song* song = kelvor_song_new_default();
  float buffer[4];
  kelvor_order_entry entry;
  kelvor_row row;
  kelvor_step step;
  kelvor_point point;
  kelvor_position position;
  uint32_t tick = 9, command = 9;
  size_t size = 3;
  CHECK(song != NULL);
  if (!song) return;
  CHECK_FAILS(kelvor_song_render(song, NULL, 4), 0, "buffer is NULL");
  CHECK_FAILS(kelvor_song_channel_length(song, 1), -1, "channel 1 is not below the count 1");
  CHECK_FAILS(kelvor_song_render_channels(song, NULL, NULL, 1), 0, "buffer is NULL");
  CHECK_FAILS(kelvor_song_channel_length(song, -1), -1, "channel -1");
  CHECK_FAILS(kelvor_song_save_memory(song, 1, NULL), NULL, "size is NULL");
  CHECK_FAILS(kelvor_song_order_entry(song, 0, KELVOR_ORDER_ENTRIES, &entry), -1, "entry 256");
  CHECK_FAILS(kelvor_song_order_entry(song, 0, 0, NULL), -1, "out is NULL");
  CHECK_FAILS(kelvor_song_set_order_entry(song, 0, 0, 256, 0), -1, "part 256 is outside 0..255");
  CHECK_FAILS(kelvor_song_set_order_entry(song, 0, 0, 0, -129), -1, "transpose -129");
  CHECK_FAILS(kelvor_song_set_channel_length(song, 0, 256), -1, "length 256");
  CHECK_FAILS(kelvor_song_part_speed(song, 1), -1, "part 1 is not below the count 1");
  CHECK_FAILS(kelvor_song_set_part_length(song, 0, -1), -1, "length -1");
  CHECK_FAILS(kelvor_song_row(song, 0, KELVOR_PART_ROWS, &row), -1, "row 256");
  CHECK_FAILS(kelvor_song_set_row(song, 0, 0, 1, 2, 300), -1, "value 300");
  CHECK_FAILS(kelvor_song_ins_setting(song, 2, KELVOR_INS_RES), -1, "instrument 2");
  CHECK_FAILS(kelvor_song_ins_setting(song, 1, KELVOR_INS_LEN + 1), -1, "setting 7");
  CHECK_FAILS(kelvor_song_set_ins_setting(song, 0, KELVOR_INS_LEN, 5), -1, "instrument 0 cannot");
  CHECK_FAILS(kelvor_song_step(song, 1, KELVOR_INS_STEPS, &step), -1, "step 128");
  CHECK_FAILS(kelvor_song_step(song, 0, 1, &step), -1, "step 1 is not below the count 1");
  CHECK_FAILS(kelvor_song_set_step(song, 0, 0, 1, 1), -1, "instrument 0 cannot");
  CHECK_FAILS(kelvor_song_envelope_length(song, 1, 2), -1, "envelope 2");
  CHECK_FAILS(kelvor_song_set_envelope_length(song, 1, 0, KELVOR_ENVELOPE_POINTS + 1), -1,
              "length 33");
  CHECK_FAILS(kelvor_song_envelope_point(song, 1, 1, KELVOR_ENVELOPE_POINTS, &point), -1,
              "point 32");
  CHECK_FAILS(kelvor_song_envelope_point(song, 0, 0, 1, &point), -1, "point 1");
  CHECK_FAILS(kelvor_song_set_envelope_point(song, 1, 0, 0, 256, 0), -1, "value 256");
  CHECK_FAILS(kelvor_song_channel_position(song, 1, &position), -1, "channel 1");
  CHECK_FAILS(kelvor_song_breakpoint_at(song, 0, &tick, &command), -1, "breakpoint 0");
  CHECK_FAILS(kelvor_song_breakpoint(song, 3, &command), -1, "no breakpoint at 3");
  CHECK_FAILS(kelvor_song_set_breakpoint_command(song, 0, 1), -1, "breakpoint 0");
  CHECK_FAILS(kelvor_song_remove_breakpoint(song, 4), -1, "no breakpoint at 4");
  CHECK_FAILS(kelvor_song_new_part(song, 1), -1, "part 1");
  CHECK_FAILS(kelvor_song_new_ins(song, 2), -1, "instrument 2");
  CHECK_FAILS(kelvor_song_channel_name(song, 4), NULL, "channel 4");
  CHECK_FAILS(kelvor_song_set_tick_samples(song, 65536), -1, "above 65535");
  CHECK_FAILS(kelvor_song_save(song, "/nonexistent/folder/out.klv", 1), -1,
              "/nonexistent/folder/out.klv: No such file or directory");
  CHECK_FAILS(kelvor_song_channel_pass_ticks(song, 1), 0, "channel 1");
  CHECK(tick == 9 && command == 9 && size == 3);
  /* Nothing above changed the song or its clock. */
  CHECK(kelvor_song_position(song) == 0);
  CHECK(kelvor_song_render(song, buffer, 0) == 0);
  CHECK(kelvor_song_part_length(song, 0) == 8);
  kelvor_song_free(song);
}

static void test_full_tables(void) {
  kelvor_song* song = kelvor_song_new_default();
  int i, refused_channel, refused_part;
  CHECK(song != NULL);
  if (!song) return;
  kelvor_set_log(swallow, NULL); /* the breakpoint traces */
  for (i = 1; i < KELVOR_CHANNEL_SLOTS; ++i) CHECK(kelvor_song_new_channel(song) == i);
  refused_channel = kelvor_song_new_channel(song);
  CHECK(refused_channel == -1 && error_says("4 channels"));
  for (i = 1; i < 255; ++i) CHECK(kelvor_song_new_part(song, -1) == i);
  refused_part = kelvor_song_new_part(song, 0);
  CHECK(refused_part == -1 && error_says("255 parts"));
  for (i = 0; i < 255; ++i) CHECK(kelvor_song_set_breakpoint(song, (uint32_t)i * 3, 1) == 0);
  CHECK_FAILS(kelvor_song_set_breakpoint(song, 1, 1), -1, "full");
  CHECK(kelvor_song_set_breakpoint(song, 3, 77) == 0); /* a replace still works */
  CHECK(kelvor_song_breakpoint_count(song) == 255);
  kelvor_set_log(NULL, NULL);
  kelvor_song_free(song);
}

/* ---- Files through memory ------------------------------------------------ */

/* Saved, loaded back and saved again: the same bytes in both forms. */
static void check_round_trip(kelvor_song* song) {
  int binary;
  for (binary = 0; binary <= 1; ++binary) {
    size_t size = 0, again_size = 0;
    void* bytes = kelvor_song_save_memory(song, binary, &size);
    kelvor_song* loaded = bytes ? kelvor_song_load_memory(bytes, size) : NULL;
    void* again = loaded ? kelvor_song_save_memory(loaded, binary, &again_size) : NULL;
    CHECK(bytes != NULL && size > 0);
    CHECK(same_bytes(bytes, size, again, again_size));
    kelvor_free(bytes);
    kelvor_free(again);
    kelvor_song_free(loaded);
  }
}

static void test_files(void) {
  const char* fixtures[2] = {KELVOR_TEST_DATA "/demo.klt", KELVOR_TEST_DATA "/demo.klv"};
  char path[] = "/tmp/kelvor_c_test_XXXXXX";
  kelvor_song* song = kelvor_song_new_default();
  int form, file = mkstemp(path);
  check_round_trip(song);
  for (form = 0; form <= 1; ++form) {
    size_t fixture_size, saved_size = 0, file_size;
    unsigned char* fixture = read_file(fixtures[form], &fixture_size);
    kelvor_song* loaded = kelvor_song_load(fixtures[form]);
    void* saved = loaded ? kelvor_song_save_memory(loaded, form, &saved_size) : NULL;
    unsigned char* written;
    CHECK(loaded != NULL);
    CHECK(same_bytes(fixture, fixture_size, saved, saved_size));
    CHECK(file >= 0 && kelvor_song_save(loaded, path, form) == 0);
    written = read_file(path, &file_size);
    CHECK(same_bytes(fixture, fixture_size, written, file_size));
    if (loaded) check_round_trip(loaded);
    free(fixture);
    free(written);
    kelvor_free(saved);
    kelvor_song_free(loaded);
  }
  if (file >= 0) {
    close(file);
    unlink(path);
  }
  kelvor_song_free(song);
}

/* Values a song file cannot hold are refused when set, and a song that would
 * not load back is refused when saved, with nothing written. */
typedef int (*name_setter)(kelvor_song*, int, const char*);
static int set_song_name(kelvor_song* song, int index, const char* name) {
  (void)index;
  return kelvor_song_set_name(song, name);
}

static void test_values_files_cannot_hold(void) {
  const name_setter setters[] = {set_song_name, kelvor_song_set_channel_name,
                                 kelvor_song_set_part_name, kelvor_song_set_ins_name};
  const int records[] = {0, 0, 0, 1}; /* the index each setter takes */
  char longest[99], folder[] = "/tmp/kelvor_c_test_XXXXXX", path[64];
  kelvor_song* song = kelvor_song_new_default();
  size_t size, s;
  void* saved;
  CHECK(song != NULL && mkdtemp(folder) != NULL);
  if (!song) return;
  CHECK_FAILS(kelvor_song_set_row(song, 0, 0, 50, 2, 0), -1,
              "instrument 2 is not below the count 2");
  CHECK(kelvor_song_set_row(song, 0, 0, 50, 1, 0) == 0);
  CHECK_FAILS(kelvor_song_set_channel_length(song, 0, 0), -1, "length 0 is outside 1..255");
  memset(longest, 'n', 98);
  longest[98] = '\0';
  for (s = 0; s < sizeof setters / sizeof setters[0]; ++s) {
    CHECK_FAILS(setters[s](song, records[s], longest), -1, "at most 97 bytes; this one has 98");
    CHECK_FAILS(setters[s](song, records[s], "two\nlines"), -1, "line break");
  }
  longest[97] = '\0';
  for (s = 0; s < sizeof setters / sizeof setters[0]; ++s) {
    CHECK(setters[s](song, records[s], longest) == 0);
  }
  check_round_trip(song);

  CHECK(kelvor_song_new_channel(song) == 1); /* a fresh slot: no order entries */
  snprintf(path, sizeof path, "%s/song.klt", folder);
  CHECK_FAILS(kelvor_song_save(song, path, 0), -1,
              "cannot be saved: channel 2 has no order entries");
  CHECK(access(path, F_OK) != 0);
  CHECK_FAILS(kelvor_song_save_memory(song, 1, &size), NULL, "channel 2 has no order entries");
  CHECK(kelvor_song_set_channel_length(song, 1, 1) == 0);
  CHECK(kelvor_song_save(song, path, 0) == 0 && access(path, F_OK) == 0);
  saved = kelvor_song_save_memory(song, 1, &size);
  CHECK(saved != NULL);
  kelvor_free(saved);
  unlink(path);
  rmdir(folder);
  kelvor_song_free(song);
}

/* ---- Records --------------------------------------------------------------- */

static void test_read_default_song(void) {
  kelvor_song* song = kelvor_song_new_default();
  kelvor_order_entry entry = {9, 9};
  kelvor_row row = {9, 9, 9};
  kelvor_step step = {9, 9};
  kelvor_point point = {9, 9};
  CHECK(song != NULL);
  if (!song) return;
  CHECK(kelvor_song_channel_count(song) == 1);
  CHECK(kelvor_song_part_count(song) == 1);
  CHECK(kelvor_song_ins_count(song) == 2);
  CHECK(kelvor_song_breakpoint_count(song) == 0);
  CHECK(kelvor_song_tick_samples(song) == 882);
  CHECK(kelvor_song_pass_ticks(song) == 48);
  CHECK(strcmp(kelvor_song_name(song), "AutoSong") == 0);
  CHECK(strcmp(kelvor_song_channel_name(song, 0), "AutoChannel") == 0);
  CHECK(strcmp(kelvor_song_part_name(song, 0), "AutoPart") == 0);
  CHECK(strcmp(kelvor_song_ins_name(song, 0), "dummy") == 0);
  CHECK(strcmp(kelvor_song_ins_name(song, 1), "AutoInstrument") == 0);
  CHECK(kelvor_song_channel_length(song, 0) == 1);
  CHECK(kelvor_song_order_entry(song, 0, 0, &entry) == 0 && entry.part == 0 &&
        entry.transpose == 0);
  CHECK(kelvor_song_part_speed(song, 0) == 6 && kelvor_song_part_length(song, 0) == 8);
  CHECK(kelvor_song_row(song, 0, 0, &row) == 0 && row.note == 100 && row.ins == 1 && row.eff == 0);
  CHECK(kelvor_song_ins_setting(song, 1, KELVOR_INS_SPS) == 3);
  CHECK(kelvor_song_ins_setting(song, 1, KELVOR_INS_RES) == 30);
  CHECK(kelvor_song_ins_setting(song, 1, KELVOR_INS_VIBS) == 40);
  CHECK(kelvor_song_ins_setting(song, 1, KELVOR_INS_VIBD) == 3);
  CHECK(kelvor_song_ins_setting(song, 1, KELVOR_INS_PWMS) == 10);
  CHECK(kelvor_song_ins_setting(song, 1, KELVOR_INS_PWMD) == 40);
  CHECK(kelvor_song_ins_setting(song, 1, KELVOR_INS_LEN) == 0x82);
  CHECK(kelvor_song_step(song, 1, 1, &step) == 0 && step.note == 13 && step.mask == 0x12);
  CHECK(kelvor_song_envelope_length(song, 1, KELVOR_ENVELOPE_FILTER) == 1);
  CHECK(kelvor_song_envelope_point(song, 1, KELVOR_ENVELOPE_AMP, 0, &point) == 0 &&
        point.time == 1 && point.level == 250);
  CHECK(kelvor_song_envelope_point(song, 0, KELVOR_ENVELOPE_AMP, 0, &point) == 0 &&
        point.time == 0 && point.level == 0);
  kelvor_song_free(song);
}

/* Each write read back, then the edited song through the file and back. */
static void test_edit_records(void) {
  kelvor_song* song = kelvor_song_new_default();
  kelvor_order_entry entry;
  kelvor_row row;
  kelvor_step step;
  kelvor_point point;
  uint32_t tick, command;
  int part, ins, channel;
  CHECK(song != NULL);
  if (!song) return;
  kelvor_set_log(swallow, NULL);
  part = kelvor_song_new_part(song, 0);
  CHECK(part == 1 && kelvor_song_part_length(song, part) == 8);
  CHECK(kelvor_song_row(song, part, 0, &row) == 0 && row.note == 100); /* the template's rows */
  CHECK(kelvor_song_set_row(song, part, 255, 255, 1, 0xA3) == 0);
  CHECK(kelvor_song_row(song, part, 255, &row) == 0 && row.note == 255 && row.ins == 1 &&
        row.eff == 0xA3);
  CHECK(kelvor_song_set_part_speed(song, part, 2) == 0 && kelvor_song_part_speed(song, part) == 2);
  CHECK(kelvor_song_set_part_length(song, part, 255) == 0);
  channel = kelvor_song_new_channel(song);
  CHECK(channel == 1);
  CHECK(kelvor_song_set_order_entry(song, channel, 1, part, -12) == 0);
  CHECK(kelvor_song_order_entry(song, channel, 1, &entry) == 0 && entry.part == part &&
        entry.transpose == -12);
  CHECK(kelvor_song_set_channel_length(song, channel, 2) == 0);
  CHECK(kelvor_song_channel_length(song, channel) == 2);
  CHECK(kelvor_song_channel_pass_ticks(song, channel) == 48 + 2 * 255);
  CHECK(kelvor_song_pass_ticks(song) == 48 + 2 * 255);
  ins = kelvor_song_new_ins(song, 1);
  CHECK(ins == 2 && kelvor_song_ins_setting(song, ins, KELVOR_INS_LEN) == 0x82);
  CHECK(kelvor_song_envelope_length(song, ins, KELVOR_ENVELOPE_AMP) == 0);
  CHECK(kelvor_song_envelope_point(song, ins, KELVOR_ENVELOPE_AMP, 31, &point) == 0 &&
        point.time == 0 && point.level == 0); /* no envelope yet: zeros */
  CHECK(kelvor_song_set_envelope_point(song, ins, KELVOR_ENVELOPE_AMP, 31, 7, 200) == 0);
  CHECK(kelvor_song_set_envelope_length(song, ins, KELVOR_ENVELOPE_AMP, 32) == 0);
  CHECK(kelvor_song_set_envelope_length(song, ins, KELVOR_ENVELOPE_FILTER, 2) == 0);
  CHECK(kelvor_song_envelope_point(song, ins, KELVOR_ENVELOPE_AMP, 31, &point) == 0 &&
        point.time == 7 && point.level == 200);
  CHECK(kelvor_song_set_step(song, ins, 127, 5, 0x13) == 0);
  CHECK(kelvor_song_step(song, ins, 127, &step) == 0 && step.note == 5 && step.mask == 0x13);
  CHECK(kelvor_song_set_ins_setting(song, ins, KELVOR_INS_LEN, 0xFF) == 0);
  CHECK(kelvor_song_set_ins_setting(song, ins, KELVOR_INS_PWMD, 0) == 0);
  CHECK(kelvor_song_ins_setting(song, ins, KELVOR_INS_PWMD) == 0);
  CHECK(kelvor_song_set_name(song, "Edited") == 0 && strcmp(kelvor_song_name(song), "Edited") == 0);
  CHECK(kelvor_song_set_part_name(song, part, NULL) == 0 &&
        strcmp(kelvor_song_part_name(song, part), "Unnamed Part") == 0);
  CHECK(kelvor_song_set_channel_name(song, channel, "Bass") == 0 &&
        strcmp(kelvor_song_channel_name(song, channel), "Bass") == 0);
  CHECK(kelvor_song_set_ins_name(song, ins, "Copy") == 0 &&
        strcmp(kelvor_song_ins_name(song, ins), "Copy") == 0);
  CHECK(kelvor_song_set_tick_samples(song, 441) == 0 && kelvor_song_tick_samples(song) == 441);

  CHECK(kelvor_song_set_breakpoint(song, 90, 3) == 0);
  CHECK(kelvor_song_set_breakpoint(song, 10, 1) == 0);
  CHECK(kelvor_song_set_breakpoint(song, 10, 2) == 0); /* replaces */
  CHECK(kelvor_song_breakpoint_count(song) == 2);
  CHECK(kelvor_song_breakpoint(song, 10, &command) == 0 && command == 2);
  CHECK(kelvor_song_breakpoint(song, 90, NULL) == 0);
  CHECK(kelvor_song_breakpoint_at(song, 1, &tick, &command) == 0 && tick == 90 && command == 3);
  CHECK(kelvor_song_set_breakpoint_command(song, 1, 4) == 0);
  CHECK(kelvor_song_breakpoint(song, 90, &command) == 0 && command == 4);
  CHECK(kelvor_song_remove_breakpoint(song, 10) == 0 && kelvor_song_breakpoint_count(song) == 1);
  check_round_trip(song);

  CHECK(kelvor_song_remove_channels(song) == 0 && kelvor_song_channel_count(song) == 1);
  CHECK(kelvor_song_remove_parts(song) == 0 && kelvor_song_part_count(song) == 1);
  CHECK(kelvor_song_new_part(song, -1) == 1 && kelvor_song_part_speed(song, 1) == 1);
  kelvor_set_log(NULL, NULL);
  kelvor_song_free(song);
}

/* An instrument removed while a voice plays it, and a new one in its slot:
 * the voice reads a cleared table (never a released one), the new
 * instrument starts empty, and the placeholder cannot be removed. */
static void test_remove_last_ins(void) {
  kelvor_song* song = kelvor_song_new_default();
  static float buffer[882 * 4];
  int ins;
  CHECK(song != NULL);
  if (!song) return;
  ins = kelvor_song_new_ins(song, 1);
  CHECK(ins == 2 && kelvor_song_set_envelope_length(song, ins, KELVOR_ENVELOPE_AMP, 3) == 0);
  CHECK(kelvor_song_set_ins_setting(song, ins, KELVOR_INS_RES, 90) == 0);
  CHECK(kelvor_song_set_row(song, 0, 0, 100, ins, 0) == 0);
  CHECK(kelvor_song_render(song, buffer, 882 * 2) == 882 * 2); /* channel 0 plays it */
  CHECK(kelvor_song_set_row(song, 0, 0, 100, 1, 0) == 0);
  CHECK(kelvor_song_remove_last_ins(song) == 0 && kelvor_song_ins_count(song) == 2);
  CHECK(kelvor_song_render(song, buffer, 882 * 2) == 882 * 2);
  CHECK(kelvor_song_new_ins(song, -1) == ins);
  CHECK(kelvor_song_render(song, buffer, 882 * 2) == 882 * 2);
  CHECK(kelvor_song_ins_setting(song, ins, KELVOR_INS_LEN) == 0);
  CHECK(kelvor_song_ins_setting(song, ins, KELVOR_INS_RES) == 0);
  CHECK(kelvor_song_envelope_length(song, ins, KELVOR_ENVELOPE_AMP) == 0);
  CHECK(strcmp(kelvor_song_ins_name(song, ins), "Unnamed Ins") == 0);
  CHECK(kelvor_song_remove_last_ins(song) == 0 && kelvor_song_remove_last_ins(song) == 0);
  CHECK_FAILS(kelvor_song_remove_last_ins(song), -1, "no instrument to remove");
  CHECK(kelvor_song_ins_count(song) == 1);
  CHECK_FAILS(kelvor_song_remove_last_ins(NULL), -1, "song is NULL");
  kelvor_song_free(song);
}

/* Parts moved within the table and the last one removed while a player
 * plays it: the records move whole, the order list stays as it was, and the
 * song saves and loads back. */
static void test_move_and_remove_parts(void) {
  kelvor_song* song = kelvor_song_new_default();
  static float buffer[882 * 4];
  kelvor_row row;
  kelvor_order_entry entry;
  int p;
  CHECK(song != NULL);
  if (!song) return;
  for (p = 1; p <= 3; ++p) {
    CHECK(kelvor_song_new_part(song, -1) == p);
    CHECK(kelvor_song_set_row(song, p, 0, 10 * p, 1, 0) == 0 &&
          kelvor_song_set_part_speed(song, p, p) == 0);
  }
  CHECK(kelvor_song_set_order_entry(song, 0, 0, 3, 0) == 0);
  CHECK(kelvor_song_render(song, buffer, 882 * 2) == 882 * 2); /* channel 1 plays part 3 */
  CHECK(kelvor_song_move_part(song, 3, 1) == 0);               /* 0, 3, 1, 2 */
  CHECK(kelvor_song_row(song, 1, 0, &row) == 0 && row.note == 30 &&
        kelvor_song_part_speed(song, 1) == 3);
  CHECK(kelvor_song_row(song, 3, 0, &row) == 0 && row.note == 20);
  CHECK(kelvor_song_move_part(song, 1, 3) == 0); /* back: 0, 1, 2, 3 */
  for (p = 1; p <= 3; ++p) CHECK(kelvor_song_row(song, p, 0, &row) == 0 && row.note == 10 * p);
  CHECK(kelvor_song_order_entry(song, 0, 0, &entry) == 0 && entry.part == 3);
  CHECK(kelvor_song_remove_last_part(song) == 0 && kelvor_song_part_count(song) == 3);
  CHECK(kelvor_song_render(song, buffer, 882 * 4) == 882 * 4); /* its entry now names no part */
  CHECK(kelvor_song_new_part(song, -1) == 3 && kelvor_song_part_speed(song, 3) == 1);
  CHECK(kelvor_song_row(song, 3, 0, &row) == 0 && row.note == 0);
  CHECK(strcmp(kelvor_song_part_name(song, 3), "Unnamed Part") == 0);
  check_round_trip(song);
  CHECK_FAILS(kelvor_song_move_part(song, 0, 4), -1, "part");
  CHECK_FAILS(kelvor_song_move_part(song, -1, 0), -1, "part");
  for (p = 3; p >= 1; --p) CHECK(kelvor_song_remove_last_part(song) == 0);
  CHECK_FAILS(kelvor_song_remove_last_part(song), -1, "no part to remove");
  CHECK_FAILS(kelvor_song_remove_last_part(NULL), -1, "song is NULL");
  kelvor_song_free(song);
}

static void test_play_position(void) {
  kelvor_song* song = kelvor_song_new_default();
  kelvor_position position = {9, 9};
  static float buffer[882 * 7];
  CHECK(song != NULL);
  if (!song) return;
  CHECK(kelvor_song_channel_position(song, 0, &position) == 0 && position.entry == 0 &&
        position.row == 0);
  CHECK(kelvor_song_render(song, buffer, 882 * 7) == 882 * 7); /* 7 ticks: row 1 has begun */
  CHECK(kelvor_song_channel_position(song, 0, &position) == 0 && position.row == 1);
  kelvor_song_seek(song, 47);
  CHECK(kelvor_song_position(song) == 47);
  CHECK(kelvor_song_channel_position(song, 0, &position) == 0 && position.row == 7);
  kelvor_song_free(song);
}

/* A seek and an exact seek to the same tick show every channel on the same
 * row, the one that tick plays: at row starts, within rows and where an
 * order list starts again (quarry-run's channels loop at different lengths). */
static void test_exact_seek_position(void) {
  kelvor_song* song = kelvor_song_load(KELVOR_EXAMPLE_SONGS "/quarry-run.klt");
  kelvor_position plain, exact;
  uint32_t tick;
  int c, differ = 0;
  CHECK(song != NULL);
  if (!song) return;
  CHECK(kelvor_song_seek_exact(song, 0) == 0);
  for (tick = 0; tick <= 2 * (uint32_t)kelvor_song_pass_ticks(song) + 7; tick += 3) {
    for (c = 0; c < kelvor_song_channel_count(song); ++c) {
      kelvor_song_seek(song, tick);
      CHECK(kelvor_song_channel_position(song, c, &plain) == 0);
      CHECK(kelvor_song_seek_exact(song, tick) == 0);
      CHECK(kelvor_song_channel_position(song, c, &exact) == 0);
      if (plain.entry != exact.entry || plain.row != exact.row) {
        if (differ++ < 3) {
          fprintf(stderr, "  tick %u channel %d: seek %u/%u, exact seek %u/%u\n", (unsigned)tick, c,
                  plain.entry, plain.row, exact.entry, exact.row);
        }
      }
    }
  }
  CHECK(differ == 0);
  kelvor_song_free(song);
}

/* ---- Messages and breakpoints ---------------------------------------------- */

static void count_break(void* user, uint32_t command) {
  *(uint32_t*)user += command;
}

static void test_log_and_break_handler(void) {
  struct lines lines;
  kelvor_song* song = kelvor_song_new_default();
  float buffer[882];
  uint32_t sum = 0;
  long written;
  lines.count = 0;
  CHECK(song != NULL);
  if (!song) return;
  kelvor_set_log(collect, &lines);
  redirect_stderr();
  CHECK(kelvor_song_load("/nonexistent/song.klt") == NULL);
  CHECK(kelvor_song_set_breakpoint(song, 0, 0xA1) == 0); /* traces "NewBP" and "case 1" */
  CHECK(kelvor_song_set_breakpoint(song, 1, 0xB2) == 0);
  CHECK(kelvor_song_render(song, buffer, 882) == 882); /* the default Break */
  kelvor_song_set_break_handler(song, count_break, &sum);
  CHECK(kelvor_song_render(song, buffer, 882) == 882);
  kelvor_song_set_break_handler(song, NULL, NULL);
  CHECK(kelvor_song_render(song, buffer, 882) == 882); /* nothing left to report */
  written = restore_stderr();
  kelvor_set_log(NULL, NULL);
  CHECK(written == 0);
  CHECK(strcmp(kelvor_last_error(), "/nonexistent/song.klt: no such file") == 0);
  CHECK(lines.count == 6);
  if (lines.count == 6) {
    CHECK(strcmp(lines.text[0], "/nonexistent/song.klt: no such file") == 0);
    CHECK(strcmp(lines.text[1], "NewBP") == 0);
    CHECK(strcmp(lines.text[2], "case 1") == 0);
    CHECK(strcmp(lines.text[5], "Song::Break(a1)") == 0);
  }
  CHECK(sum == 0xB2);
  kelvor_song_free(song);
}

/* As collect, each line after its level. */
static void collect_levels(void* user, int level, const char* line) {
  struct lines* lines = (struct lines*)user;
  if (lines->count < 16) {
    snprintf(lines->text[lines->count], sizeof lines->text[0], "%d %s", level, line);
  }
  ++lines->count;
}

/* Each line comes with what it is: trace, report or failure. */
static void test_log_levels(void) {
  struct lines lines;
  kelvor_song* song = kelvor_song_new_default();
  float buffer[10];
  char want[3][64];
  lines.count = 0;
  CHECK(song != NULL);
  if (!song) return;
  kelvor_set_log_with_levels(collect_levels, &lines);
  CHECK(kelvor_song_load("/nonexistent/song.klt") == NULL);
  CHECK(kelvor_song_set_breakpoint(song, 0, 0x2A) == 0);
  CHECK(kelvor_song_render(song, buffer, 10) == 10);
  kelvor_set_log(NULL, NULL);
  snprintf(want[0], sizeof want[0], "%d /nonexistent/song.klt: no such file", KELVOR_LOG_FAILURE);
  snprintf(want[1], sizeof want[1], "%d NewBP", KELVOR_LOG_TRACE);
  snprintf(want[2], sizeof want[2], "%d Song::Break(2a)", KELVOR_LOG_REPORT);
  CHECK(lines.count == 4);
  if (lines.count == 4) {
    CHECK(strcmp(lines.text[0], want[0]) == 0);
    CHECK(strcmp(lines.text[1], want[1]) == 0);
    CHECK(strcmp(lines.text[3], want[2]) == 0);
  }
  kelvor_song_free(song);
}

/* ---- Break handlers that free or render their own song -------------------- */

static void free_own_song(void* user, uint32_t command) {
  (void)command;
  kelvor_song_free((kelvor_song*)user);
}

/* The render moves the breakpoint cursor after the handler returns: the song
 * must still be there (ASan sees a use after free, LeakSanitizer a release
 * that never comes). */
static void test_break_handler_frees_its_song(void) {
  kelvor_song* song = kelvor_song_new_default();
  float buffer[100];
  CHECK(song != NULL);
  if (!song) return;
  kelvor_set_log(swallow, NULL);
  CHECK(kelvor_song_set_breakpoint(song, 0, 1) == 0);
  kelvor_set_log(NULL, NULL);
  kelvor_song_set_break_handler(song, free_own_song, song);
  CHECK(kelvor_song_render(song, buffer, 100) == 100);
}

struct nesting {
  kelvor_song* target; /* a song that is rendering: its render must be refused */
  kelvor_song* other;  /* a song that is not: rendered, or NULL */
  uint32_t commands[8];
  int count;
  int refused; /* renders of target answered 0 with the message */
};

static void render_from_handler(void* user, uint32_t command) {
  struct nesting* n = (struct nesting*)user;
  float buffer[882];
  if (n->count < 8) n->commands[n->count] = command;
  ++n->count;
  if (kelvor_song_render(n->target, buffer, 882) == 0 &&
      strstr(kelvor_last_error(), "own break handler")) {
    ++n->refused;
  }
  if (n->other) CHECK(kelvor_song_render(n->other, buffer, 882) == 882);
}

/* Each breakpoint is reported once and in order; a handler's render of its
 * own song is refused, also when it comes back through another song's
 * handler, so nesting never goes deeper than the songs there are. */
static void test_break_handler_renders_its_song(void) {
  kelvor_song* a = kelvor_song_new_default();
  kelvor_song* b = kelvor_song_new_default();
  struct nesting on_a = {NULL, NULL, {0}, 0, 0}, on_b = {NULL, NULL, {0}, 0, 0};
  float buffer[882 * 8];
  int i;
  CHECK(a != NULL && b != NULL);
  if (!a || !b) return;
  kelvor_set_log(swallow, NULL);
  for (i = 0; i < 3; ++i) CHECK(kelvor_song_set_breakpoint(a, (uint32_t)i, 7 + (uint32_t)i) == 0);
  CHECK(kelvor_song_set_breakpoint(b, 0, 0xB) == 0);
  on_a.target = a;
  kelvor_song_set_break_handler(a, render_from_handler, &on_a);
  for (i = 0; i < 3; ++i) CHECK(kelvor_song_render(a, buffer, 882) == 882);
  CHECK(on_a.count == 3 && on_a.refused == 3);
  CHECK(on_a.commands[0] == 7 && on_a.commands[1] == 8 && on_a.commands[2] == 9);

  CHECK(kelvor_song_set_breakpoint(a, 5, 0xA) == 0);
  kelvor_set_log(NULL, NULL);
  on_a.other = b;
  on_b.target = a;
  kelvor_song_set_break_handler(b, render_from_handler, &on_b);
  CHECK(kelvor_song_render(a, buffer, 882 * 8) == 882 * 8);
  CHECK(on_a.count == 4 && on_a.commands[3] == 0xA && on_a.refused == 4);
  CHECK(on_b.count == 1 && on_b.commands[0] == 0xB && on_b.refused == 1);
  kelvor_song_free(a);
  kelvor_song_free(b);
}

/* ---- Stereo --------------------------------------------------------------- */

#define STEREO_FRAMES (882 * 12)
#define STEREO_SONG KELVOR_EXAMPLE_SONGS "/harbour-lights.klt" /* 4 channels, noise */

/* Renders STEREO_FRAMES of the song in a child process, so that each render
 * starts the process-wide noise generator afresh: stereo with `pans` into
 * out (2 floats a frame) when stereo is set, else the mono mix into out and
 * the channels after it (5 floats a frame). 0, or -1 when the child failed. */
static int render_in_child(int stereo, const float* pans, float* out) {
  const size_t floats = (size_t)STEREO_FRAMES * (stereo ? 2 : 5);
  size_t got = 0;
  int fds[2], status = 0;
  pid_t child;
  if (pipe(fds) != 0) return -1;
  child = fork();
  if (child == 0) {
    static float rendered[STEREO_FRAMES * 5];
    kelvor_song* song = kelvor_song_load(STEREO_SONG);
    float* channels[KELVOR_CHANNEL_SLOTS];
    int c, ok;
    for (c = 0; c < KELVOR_CHANNEL_SLOTS; ++c) channels[c] = rendered + STEREO_FRAMES * (c + 1);
    ok = song && kelvor_song_channel_count(song) == KELVOR_CHANNEL_SLOTS &&
         (stereo ? kelvor_song_render_stereo(song, rendered, STEREO_FRAMES, pans)
                 : kelvor_song_render_channels(song, rendered, channels, STEREO_FRAMES)) ==
             STEREO_FRAMES;
    ok = ok && write(fds[1], rendered, floats * sizeof *out) == (ssize_t)(floats * sizeof *out);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  while (child > 0 && got < floats * sizeof *out) {
    const ssize_t n = read(fds[0], (char*)out + got, floats * sizeof *out - got);
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fds[0]);
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == floats * sizeof *out ? 0 : -1;
}

static void test_stereo(void) {
  static float mono[STEREO_FRAMES * 5], stereo[STEREO_FRAMES * 2];
  const float centre[KELVOR_CHANNEL_SLOTS] = {0, 0, 0, 0};
  const float bass_left[KELVOR_CHANNEL_SLOTS] = {1, -1, 1, 1};
  const float bad[KELVOR_CHANNEL_SLOTS][KELVOR_CHANNEL_SLOTS] = {
      {0, 1.5f, 0, 0}, {0, 0, 0, -1.0001f}, {NAN, 0, 0, 0}};
  const float* const centred[] = {centre, NULL};
  const float* const* pans;
  kelvor_song* song = kelvor_song_load(STEREO_SONG);
  size_t i;
  int b, differs = 0, silent = 1;
  float frame[2] = {7, 7};
  CHECK(song != NULL);
  CHECK_FAILS(kelvor_song_render_stereo(NULL, stereo, 4, NULL), 0, "song is NULL");
  CHECK_FAILS(kelvor_song_render_stereo(song, NULL, 4, NULL), 0, "buffer is NULL");
  for (b = 0; b < 3; ++b) {
    CHECK_FAILS(kelvor_song_render_stereo(song, frame, 1, bad[b]), 0, "outside -1..1");
    CHECK(kelvor_song_position(song) == 0 && frame[0] == 7); /* nothing rendered */
  }
  /* A count whose channel samples would not fit in memory at all (4 × it
   * wraps round to 4 floats) is refused before anything is written. */
  CHECK_FAILS(kelvor_song_render_stereo(song, frame, SIZE_MAX / 4 + 2, NULL), 0, "out of memory");
  CHECK(kelvor_song_position(song) == 0 && frame[0] == 7);
  kelvor_song_free(song);

  /* All pans at 0, given or NULL: the mono mix on both sides, to the bit. */
  CHECK(render_in_child(0, NULL, mono) == 0);
  for (pans = centred; pans < centred + 2; ++pans) {
    CHECK(render_in_child(1, *pans, stereo) == 0);
    for (i = 0; i < STEREO_FRAMES; ++i) {
      differs |= memcmp(&stereo[2 * i], &mono[i], sizeof(float)) != 0 ||
                 memcmp(&stereo[2 * i + 1], &mono[i], sizeof(float)) != 0;
    }
  }
  CHECK(!differs);
  /* The bass (the second channel; the first rests) hard left, the others
   * hard right: the left side is the bass alone, over the channel count. */
  CHECK(render_in_child(1, bass_left, stereo) == 0);
  for (i = 0; i < STEREO_FRAMES; ++i) {
    differs |= stereo[2 * i] != (float)(mono[STEREO_FRAMES * 2 + i] / 4.0);
    silent &= stereo[2 * i] == 0;
  }
  CHECK(!differs);
  CHECK(!silent);
}

static void render_stereo_from_handler(void* user, uint32_t command) {
  static float frames[2 * 4096];
  (void)command;
  CHECK(kelvor_song_render_stereo((kelvor_song*)user, frames, 4096, NULL) == 0);
}

/* A stereo render keeps each channel's samples until it has panned them: a
 * nested one must not reallocate them. */
static void test_break_handler_renders_its_song_in_stereo(void) {
  kelvor_song* song = kelvor_song_new_default();
  float frames[2 * 100];
  CHECK(song != NULL);
  if (!song) return;
  kelvor_set_log(swallow, NULL);
  CHECK(kelvor_song_set_breakpoint(song, 0, 1) == 0);
  kelvor_set_log(NULL, NULL);
  kelvor_song_set_break_handler(song, render_stereo_from_handler, song);
  CHECK(kelvor_song_render_stereo(song, frames, 100, NULL) == 100);
  kelvor_song_free(song);
}

/* ---- Play states and exact seeks ----------------------------------------- */

enum { kTick = 882, kHeard = 3 * 882 };

static kelvor_song* own_noise_song(const char* path) {
  kelvor_song* song = kelvor_song_load(path);
  CHECK(song != NULL && kelvor_song_set_own_noise(song, 1) == 0);
  CHECK(kelvor_song_own_noise(song) == 1);
  return song;
}

/* `ticks` ticks rendered and dropped. */
static void skip_ticks(kelvor_song* song, int ticks) {
  static float buffer[kTick];
  int t;
  for (t = 0; t < ticks; ++t) kelvor_song_render(song, buffer, kTick);
}

#define QUARRY_RUN KELVOR_TEST_DATA "/../../examples/songs/quarry-run.klt"

/* Seeks `song` (quarry-run.klt) exactly to `tick`: 1 when it lands there
 * and renders what a fresh song of the same file renders there straight
 * from tick 0, over kHeard samples. */
static int seeks_as_straight(kelvor_song* song, uint32_t tick) {
  static float straight[kHeard], sought[kHeard];
  const int failures = check_failures;
  kelvor_song* reference = own_noise_song(QUARRY_RUN);
  skip_ticks(reference, (int)tick);
  kelvor_song_render(reference, straight, kHeard);
  CHECK(kelvor_song_seek_exact(song, tick) == 0);
  CHECK(kelvor_song_position(song) == tick);
  kelvor_song_render(song, sought, kHeard);
  CHECK(memcmp(straight, sought, sizeof straight) == 0);
  kelvor_song_free(reference);
  return check_failures == failures;
}

/* With their own noise two songs in one process render as two fresh
 * processes would: an exact seek lands where the straight render is, and a
 * saved state renders the same samples each time it is restored. */
static void test_exact_seek_and_states(void) {
  static float sought[kHeard], again[kHeard];
  static const uint32_t targets[] = {777, 5, 0, 2501, 777};
  kelvor_song* song = own_noise_song(QUARRY_RUN);
  kelvor_state* state;
  kelvor_row row;
  size_t t;
  skip_ticks(song, 40);
  for (t = 0; t < sizeof targets / sizeof targets[0]; ++t)
    CHECK(seeks_as_straight(song, targets[t]));
  state = kelvor_song_save_state(song);
  CHECK(state != NULL);
  kelvor_song_render(song, sought, kHeard);
  for (t = 0; t < 3; ++t) {
    CHECK(kelvor_song_restore_state(song, state) == 0);
    kelvor_song_render(song, again, kHeard);
    CHECK(memcmp(sought, again, sizeof again) == 0);
  }
  kelvor_song_free(song);

  /* An edit undone before the song's play reaches its next checkpoint:
   * the checkpoints after it are not taken from the edited play. */
  song = own_noise_song(QUARRY_RUN);
  CHECK(kelvor_song_seek_exact(song, 0) == 0);
  skip_ticks(song, 130);
  CHECK(kelvor_song_row(song, 3, 26, &row) == 0); /* the arpeggio's row at tick 130 */
  CHECK(kelvor_song_set_row(song, 3, 26, row.note + 7, row.ins, 0xC2) == 0);
  skip_ticks(song, 3);
  CHECK(kelvor_song_set_row(song, 3, 26, row.note, row.ins, row.eff) == 0);
  skip_ticks(song, 200);
  CHECK(seeks_as_straight(song, 300));
  kelvor_song_free(song);

  /* Parts moved there and back likewise: a move is an edit of what plays. */
  song = own_noise_song(QUARRY_RUN);
  CHECK(kelvor_song_seek_exact(song, 0) == 0);
  skip_ticks(song, 130);
  CHECK(kelvor_song_move_part(song, 3, 0) == 0);
  skip_ticks(song, 3);
  CHECK(kelvor_song_move_part(song, 0, 3) == 0);
  skip_ticks(song, 200);
  CHECK(seeks_as_straight(song, 300));
  kelvor_song_free(song);

  /* A state of four channels does not fit the one-channel built-in song. */
  song = kelvor_song_new_default();
  kelvor_set_log(swallow, NULL);
  CHECK_FAILS(kelvor_song_restore_state(song, state), -1, "does not fit the song");
  CHECK(kelvor_song_own_noise(song) == 0);
  kelvor_state_free(state);
  CHECK_FAILS(kelvor_song_restore_state(song, NULL), -1, "state is NULL");
  CHECK_FAILS(kelvor_song_restore_state(NULL, NULL), -1, "song is NULL");
  CHECK_FAILS(kelvor_song_save_state(NULL), NULL, "song is NULL");
  CHECK_FAILS(kelvor_song_seek_exact(NULL, 3), -1, "song is NULL");
  /* A seek renders from its checkpoint: one far past them would take hours,
   * and is refused with the song where it was. 2423 ticks of 65535 samples
   * are just over an hour from tick 0, where an edit leaves the only one. */
  skip_ticks(song, 10);
  CHECK_FAILS(kelvor_song_seek_exact(song, UINT32_MAX), -1, "at most an hour");
  CHECK(kelvor_song_position(song) == 10);
  CHECK(kelvor_song_set_tick_samples(song, 65535) == 0);
  CHECK_FAILS(kelvor_song_seek_exact(song, 2423), -1, "tick 2423 lies 1.0 hours");
  CHECK(kelvor_song_seek_exact(song, 20) == 0 && kelvor_song_position(song) == 20);
  CHECK_FAILS(kelvor_song_set_own_noise(NULL, 1), -1, "song is NULL");
  CHECK_FAILS(kelvor_song_own_noise(NULL), -1, "song is NULL");
  kelvor_state_free(NULL);
  kelvor_song_free(song);
  kelvor_set_log(NULL, NULL);
}

/* The setters, each as an editor makes it on tempo_loops.klt (four channels,
 * parts 1 to 5 named by the order lists, instruments 1 to 4). */
static int set_row(kelvor_song* s) {
  return kelvor_song_set_row(s, 2, 2, 70, 3, 0x1F);
}
static int set_part_speed(kelvor_song* s) {
  return kelvor_song_set_part_speed(s, 1, 2);
}
/* Part 4 has no rows, which plays as one: three make a difference. */
static int set_part_length(kelvor_song* s) {
  return kelvor_song_set_part_length(s, 4, 3);
}
static int set_channel_length(kelvor_song* s) {
  return kelvor_song_set_channel_length(s, 1, 2);
}
static int set_order_entry(kelvor_song* s) {
  return kelvor_song_set_order_entry(s, 3, 1, 1, -12);
}
static int set_ins_setting(kelvor_song* s) {
  return kelvor_song_set_ins_setting(s, 4, KELVOR_INS_RES, 250);
}
static int set_step(kelvor_song* s) {
  return kelvor_song_set_step(s, 3, 1, 8, 0x14);
}
static int set_envelope_length(kelvor_song* s) {
  return kelvor_song_set_envelope_length(s, 3, KELVOR_ENVELOPE_FILTER, 1);
}
static int set_envelope_point(kelvor_song* s) {
  return kelvor_song_set_envelope_point(s, 2, KELVOR_ENVELOPE_AMP, 1, 10, 255);
}
static int set_tick_samples(kelvor_song* s) {
  return kelvor_song_set_tick_samples(s, 500);
}
static int new_channel(kelvor_song* s) {
  return kelvor_song_remove_channels(s) == 0 && kelvor_song_new_channel(s) == 1 &&
                 kelvor_song_set_channel_length(s, 1, 2) == 0 &&
                 kelvor_song_set_order_entry(s, 1, 1, 3, 5) == 0
             ? 0
             : -1;
}
static int remove_channels(kelvor_song* s) {
  return kelvor_song_remove_channels(s);
}
static int new_part(kelvor_song* s) {
  const int part = kelvor_song_new_part(s, 1);
  return part < 0 ? -1 : kelvor_song_set_order_entry(s, 2, 0, part, 0);
}
static int remove_parts(kelvor_song* s) {
  return kelvor_song_remove_parts(s);
}
static int remove_last_part(kelvor_song* s) {
  return kelvor_song_remove_last_part(s);
}
static int move_part(kelvor_song* s) {
  return kelvor_song_move_part(s, 5, 1);
}
static int new_ins(kelvor_song* s) {
  const int ins = kelvor_song_new_ins(s, 2);
  return ins < 0 ? -1 : kelvor_song_set_row(s, 1, 0, 60, ins, 0);
}
/* An instrument added and removed again: a file cannot hold rows naming one
 * past the count. */
static int remove_last_ins(kelvor_song* s) {
  return kelvor_song_new_ins(s, 2) == 5 ? kelvor_song_remove_last_ins(s) : -1;
}
static int breakpoints(kelvor_song* s) {
  return kelvor_song_set_breakpoint(s, 50, 7) == 0 && kelvor_song_remove_breakpoint(s, 17) == 0 &&
                 kelvor_song_set_breakpoint_command(s, 0, 9) == 0
             ? 0
             : -1;
}

/* `count` samples (stereo frames with `pans`) of `song` in calls of `call`. */
static void render_in_calls(kelvor_song* song, float* out, size_t count, size_t call,
                            const float* pans) {
  size_t done, n;
  for (done = 0; done < count; done += n) {
    n = count - done < call ? count - done : call;
    if (pans) {
      kelvor_song_render_stereo(song, out + 2 * done, n, pans);
    } else {
      kelvor_song_render(song, out + done, n);
    }
  }
}

/* The song as a fresh load of its saved bytes has it, with its own noise. */
static kelvor_song* as_loaded(kelvor_song* edited) {
  size_t size = 0;
  void* bytes = kelvor_song_save_memory(edited, 1, &size);
  kelvor_song* song = bytes ? kelvor_song_load_memory(bytes, size) : NULL;
  free(bytes);
  CHECK(song != NULL && kelvor_song_set_own_noise(song, 1) == 0);
  return song;
}

/* Each setter between exact seeks of a song that has checkpoints of the
 * records before it: every seek after it lands where the edited song, saved
 * and loaded afresh, renders from tick 0, in calls of 128 and 1001 samples,
 * mono and in stereo. */
static void test_exact_seek_after_setters(void) {
  /* Every edit but those marked `unheard` changes what plays: a seek that
   * missed it would then not land on the edited render. */
  static const struct {
    const char* name;
    int (*edit)(kelvor_song*);
    int unheard;
  } setters[] = {
      {"row", set_row, 0},
      {"part speed", set_part_speed, 0},
      {"part length", set_part_length, 0},
      {"channel length", set_channel_length, 0},
      {"order entry", set_order_entry, 0},
      {"instrument setting", set_ins_setting, 0},
      {"step", set_step, 0},
      {"envelope length", set_envelope_length, 0},
      {"envelope point", set_envelope_point, 0},
      {"tick samples", set_tick_samples, 0},
      {"new channel", new_channel, 0},
      {"remove channels", remove_channels, 0},
      {"new part", new_part, 0},
      {"remove parts", remove_parts, 0},
      {"remove last part", remove_last_part, 0},
      {"move part", move_part, 0},
      {"new instrument", new_ins, 0},
      {"remove last instrument", remove_last_ins, 1},
      {"breakpoints", breakpoints, 1},
  };
  static const float pans[KELVOR_CHANNEL_SLOTS] = {-1.0f, 0.5f, 0.0f, 1.0f};
  enum { kPass = 87, kMost = 2 * kPass + 6 };
  static const uint32_t targets[] = {kPass / 2, 0, 2 * kPass + 3};
  size_t e, t;
  kelvor_set_log(swallow, NULL); /* the breakpoint traces */
  for (e = 0; e < sizeof setters / sizeof setters[0]; ++e) {
    kelvor_song* reference = own_noise_song(KELVOR_TEST_DATA "/tempo_loops.klt");
    kelvor_song* song = own_noise_song(KELVOR_TEST_DATA "/tempo_loops.klt");
    kelvor_song* loaded;
    kelvor_song* unedited = as_loaded(song);
    size_t tick, heard;
    int stereo;
    float *straight, *sought;
    CHECK(setters[e].edit(reference) == 0);
    loaded = as_loaded(reference);
    tick = kelvor_song_tick_samples(loaded);
    heard = 3 * tick;
    stereo = kelvor_song_channel_count(loaded) == KELVOR_CHANNEL_SLOTS;
    /* Sized by the tick, which some setters change. */
    straight = malloc(2 * kMost * tick * sizeof(float));
    sought = malloc(2 * heard * sizeof(float));
    CHECK(straight != NULL && sought != NULL);
    render_in_calls(loaded, straight, kMost * tick, 4096, stereo ? pans : NULL);
    if (!setters[e].unheard) {
      float* before = malloc(2 * kMost * tick * sizeof(float));
      CHECK(before != NULL);
      render_in_calls(unedited, before, kMost * tick, 4096, stereo ? pans : NULL);
      if (!memcmp(before, straight, (stereo ? 2 : 1) * kMost * tick * sizeof(float))) {
        fprintf(stderr, "  %s: the same samples as before the edit\n", setters[e].name);
        CHECK(!"changes what plays");
      }
      free(before);
    }
    skip_ticks(song, 2 * kPass);
    CHECK(kelvor_song_seek_exact(song, kPass) == 0);
    skip_ticks(song, 1);
    CHECK(setters[e].edit(song) == 0);
    for (t = 0; t < sizeof targets / sizeof targets[0]; ++t) {
      const size_t width = stereo ? 2 : 1;
      CHECK(kelvor_song_seek_exact(song, targets[t]) == 0);
      render_in_calls(song, sought, heard, t == 0 ? 128 : 1001, stereo ? pans : NULL);
      if (memcmp(sought, straight + width * targets[t] * tick, width * heard * sizeof(float))) {
        fprintf(stderr, "  %s: after seek_exact(%u)\n", setters[e].name, (unsigned)targets[t]);
        CHECK(!"lands on the straight render");
      }
    }
    free(straight);
    free(sought);
    kelvor_song_free(loaded);
    kelvor_song_free(unedited);
    kelvor_song_free(reference);
    kelvor_song_free(song);
  }
  kelvor_set_log(NULL, NULL);
}

/* Tracker notation at the octave edges, every name within
 * KELVOR_NOTE_NAME_SIZE bytes, and the refused arguments. */
static void test_note_names(void) {
  static const struct {
    int note;
    const char* name;
  } cases[] = {{0, "---"},   {1, "C#-5"},  {59, "B--1"},  {60, "C-0"},
               {105, "A-3"}, {179, "B-9"}, {180, "C-10"}, {255, "D#16"}};
  char buffer[KELVOR_NOTE_NAME_SIZE + 4];
  size_t i;
  int note;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    CHECK(kelvor_note_name(cases[i].note, buffer) == buffer);
    CHECK(strcmp(buffer, cases[i].name) == 0);
  }
  for (note = 0; note <= 255; ++note) {
    memset(buffer, 'x', sizeof buffer);
    kelvor_note_name(note, buffer);
    CHECK(memchr(buffer, '\0', KELVOR_NOTE_NAME_SIZE) != NULL);
    CHECK(buffer[KELVOR_NOTE_NAME_SIZE] == 'x');
  }
  CHECK_FAILS(kelvor_note_name(256, buffer), NULL, "note 256 is outside 0..255");
  CHECK_FAILS(kelvor_note_name(-1, buffer), NULL, "note -1 is outside 0..255");
  CHECK_FAILS(kelvor_note_name(1, NULL), NULL, "buffer is NULL");
}

static void test_version(void) {
  const char* version = kelvor_version();
  CHECK(version != NULL && strchr(version, '.') != NULL);
}

int main(void) {
  test_null_song();
  test_out_of_range();
  test_full_tables();
  test_files();
  test_values_files_cannot_hold();
  test_read_default_song();
  test_edit_records();
  test_remove_last_ins();
  test_move_and_remove_parts();
  test_play_position();
  test_exact_seek_position();
  test_log_and_break_handler();
  test_log_levels();
  test_break_handler_frees_its_song();
  test_break_handler_renders_its_song();
  test_break_handler_renders_its_song_in_stereo();
  test_stereo();
  test_exact_seek_and_states();
  test_exact_seek_after_setters();
  test_note_names();
  test_version();
  return check_status("c_api_test");
}
