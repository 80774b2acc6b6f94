/* Songs rendered on several threads at once through the C interface. Songs
 * whose instruments cannot select noise, and songs with a noise generator of
 * their own, render without the process-wide lock and give, on every thread,
 * the bytes they give alone (an exact seek and a state saved and restored
 * among their calls); songs that draw
 * noise render beside them under the lock: among them one that gained a
 * noise step after a render without, and one whose step tables no longer
 * select noise while its voices still play it. A song that played noise and
 * no longer can (its draws made ahead still held) renders without the lock.
 * Between their renders, songs seek exactly back and forward and put saved
 * states back (tonal, with shared noise, with their own), one gains a noise
 * step and one has its own noise switched off while the others render. Built with
 * KELVOR_SANITIZE_THREADS, ThreadSanitizer fails the run on any access to the
 * shared noise generator that the lock does not order. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "kelvor_c.h"

#define CALLS 60
#define MOST 700 /* samples in the largest call */
#define TOTAL (CALLS * MOST)

enum kind {
  kTonal,
  kOwnNoise,
  kNoise,
  kNoiseAdded,
  kNoiseHeld,
  kNoiseLost,
  kTonalSeeking,
  kSharedSeeking,
  kOwnSeeking,
  kGainsNoise, /* a noise step, set while the others render */
  kOwnSwitchedOff,
  kKinds
};

/* The built-in song on all four channels, every one playing its part. */
static kelvor_song* four_channels(void) {
  kelvor_song* song = kelvor_song_new_default();
  while (kelvor_song_channel_count(song) < 4) CHECK(kelvor_song_new_channel(song) > 0);
  for (int c = 1; c < 4; ++c) CHECK(kelvor_song_set_channel_length(song, c, 1) == 0);
  kelvor_song_seek(song, 0);
  return song;
}

/* Sets the form (KELVOR_STEP_FORM) of the built-in lead's two steps. */
static void set_lead_form(kelvor_song* song, int form) {
  for (int step = 0; step < 2; ++step) {
    kelvor_step s;
    CHECK(kelvor_song_step(song, 1, step, &s) == 0);
    CHECK(kelvor_song_set_step(song, 1, step, s.note, (s.mask & ~KELVOR_STEP_FORM) | form) == 0);
  }
}

/* Exact seeks back and forward, a state saved and put back. */
static void seek_and_restore(kelvor_song* song, int call, kelvor_state** kept) {
  if (call % 7 == 3) CHECK(kelvor_song_seek_exact(song, kelvor_song_position(song) / 2) == 0);
  if (call % 9 == 5) CHECK(kelvor_song_seek_exact(song, kelvor_song_position(song) + 120) == 0);
  if (call % 11 == 1) {
    kelvor_state_free(*kept);
    *kept = kelvor_song_save_state(song);
    CHECK(*kept != NULL);
  }
  if (call % 13 == 12) CHECK(kelvor_song_restore_state(song, *kept) == 0);
}

/* What a song of `kind` does after its render call `call`. */
static void between(kelvor_song* song, enum kind kind, int call, kelvor_state** kept) {
  switch (kind) {
    case kTonalSeeking:
    case kSharedSeeking:
    case kOwnSeeking:
      seek_and_restore(song, call, kept);
      break;
    case kGainsNoise:
      if (call == CALLS / 3) set_lead_form(song, KELVOR_FORM_NOISE);
      break;
    case kOwnSwitchedOff:
      if (call == CALLS / 2) CHECK(kelvor_song_set_own_noise(song, 0) == 0);
      break;
    default:
      break;
  }
}

static void render_as(kelvor_song* song, enum kind kind, float* out, size_t total) {
  kelvor_state* kept = NULL;
  size_t done = 0;
  for (int call = 0; done < total; ++call) {
    size_t n = 1 + (size_t)(call * 229) % MOST;
    if (n > total - done) n = total - done;
    CHECK(kelvor_song_render(song, out + done, n) == n);
    done += n;
    between(song, kind, call, &kept);
  }
  kelvor_state_free(kept);
}

static void render(kelvor_song* song, float* out, size_t total) {
  render_as(song, kTonal, out, total);
}

static kelvor_song* make(enum kind kind) {
  kelvor_song* song = four_channels();
  float warm[3 * 882];
  switch (kind) {
    case kTonal:
      break;
    case kOwnNoise: /* noise from a generator of its own: no lock */
      CHECK(kelvor_song_set_own_noise(song, 1) == 0);
      set_lead_form(song, KELVOR_FORM_NOISE);
      break;
    case kNoise:
      set_lead_form(song, KELVOR_FORM_NOISE);
      break;
    case kNoiseAdded: /* rendered without noise first */
      render(song, warm, 882);
      set_lead_form(song, KELVOR_FORM_NOISE);
      break;
    case kNoiseHeld: /* on noise, then steps that keep the form */
      set_lead_form(song, KELVOR_FORM_NOISE);
      render(song, warm, 3 * 882);
      set_lead_form(song, KELVOR_FORM_SILENT); /* keeps the form */
      break;
    case kNoiseLost: /* on noise, then pulses again */
      set_lead_form(song, KELVOR_FORM_NOISE);
      render(song, warm, 3 * 882);
      set_lead_form(song, KELVOR_FORM_PULSE);
      render(song, warm, 3 * 882);
      break;
    case kTonalSeeking:
    case kGainsNoise:
      break;
    case kSharedSeeking:
      set_lead_form(song, KELVOR_FORM_NOISE);
      break;
    case kOwnSeeking:
    case kOwnSwitchedOff:
      CHECK(kelvor_song_set_own_noise(song, 1) == 0);
      set_lead_form(song, KELVOR_FORM_NOISE);
      break;
    case kKinds:
      break;
  }
  return song;
}

struct job {
  enum kind kind;
  kelvor_song* song;
  float* out;
  pthread_barrier_t* start;
};

/* Renders TOTAL samples after an exact seek to 0 and a state saved and put
 * back, which leave the song where it was. */
static void render_from_start(kelvor_song* song, enum kind kind, float* out) {
  kelvor_state* state;
  CHECK(kelvor_song_seek_exact(song, 0) == 0);
  state = kelvor_song_save_state(song);
  CHECK(state != NULL);
  CHECK(kelvor_song_restore_state(song, state) == 0);
  kelvor_state_free(state);
  render_as(song, kind, out, TOTAL);
}

static void* run(void* arg) {
  struct job* job = (struct job*)arg;
  pthread_barrier_wait(job->start);
  render_from_start(job->song, job->kind, job->out);
  return NULL;
}

#define JOBS (2 * kKinds)

/* The samples of a song of `kind` rendered alone, from the start. */
static float* alone(enum kind kind) {
  kelvor_song* song = make(kind);
  float* out = (float*)malloc(TOTAL * sizeof(float));
  render_from_start(song, kind, out);
  kelvor_song_free(song);
  return out;
}

int main(void) {
  float* tonal = alone(kTonal);
  float* own = alone(kOwnNoise);
  float* tonal_seeking = alone(kTonalSeeking);
  float* own_seeking = alone(kOwnSeeking);

  struct job jobs[JOBS];
  pthread_t threads[JOBS];
  pthread_barrier_t start;
  pthread_barrier_init(&start, NULL, JOBS);
  for (int j = 0; j < JOBS; ++j) {
    jobs[j].kind = (enum kind)(j % kKinds);
    jobs[j].song = make(jobs[j].kind);
    jobs[j].out = (float*)malloc(TOTAL * sizeof(float));
    jobs[j].start = &start;
  }
  for (int j = 0; j < JOBS; ++j) CHECK(pthread_create(&threads[j], NULL, run, &jobs[j]) == 0);
  for (int j = 0; j < JOBS; ++j) CHECK(pthread_join(threads[j], NULL) == 0);
  pthread_barrier_destroy(&start);

  for (int j = 0; j < JOBS; ++j) {
    const size_t bytes = TOTAL * sizeof(float);
    if (j % kKinds == kTonal) CHECK(memcmp(jobs[j].out, tonal, bytes) == 0);
    if (j % kKinds == kOwnNoise) CHECK(memcmp(jobs[j].out, own, bytes) == 0);
    if (j % kKinds == kNoise) CHECK(memcmp(jobs[j].out, tonal, bytes) != 0);
    if (j % kKinds == kTonalSeeking) CHECK(memcmp(jobs[j].out, tonal_seeking, bytes) == 0);
    if (j % kKinds == kOwnSeeking) CHECK(memcmp(jobs[j].out, own_seeking, bytes) == 0);
    kelvor_song_free(jobs[j].song);
    free(jobs[j].out);
  }
  free(tonal);
  free(tonal_seeking);
  free(own_seeking);
  free(own);
  return check_status("threads_test");
}
