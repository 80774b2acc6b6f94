/*
 * Looks through a song's records for what a save and load would change or refuse, and words the
 * first finding as a message. SaveProblem runs the checks in a fixed order, each only while those
 * before it found nothing, so an empty string means that all of them passed. The song is only
 * read, never changed.
 */
#include "savecheck.h"

#include <cstring>

#include "shown.h"
#include "song.h"

namespace kelvor {

namespace {

std::string OrderProblem(const Song& song) {
  for (int c = 0; c < song.channelCount; ++c) {
    if (song.channels[c].len == 0) return ShownChannel(c) + " has no order entries";
  }
  return "";
}

// A part of no rows plays its row 0 all the same, which a file of it does
// not carry: loaded back, that row is empty.
std::string EmptyPartProblem(const Song& song) {
  for (int p = 0; p < song.partCount; ++p) {
    const Part& part = song.parts[p];
    // Without a row table there is no row 0 to test.
    if (part.len != 0 || !part.rows) continue;
    if (part.rows[0] || part.rows[1] || part.rows[2]) {
      return "part " + ShownIndex(p) + " has no rows, yet plays a row 00 that is not empty";
    }
  }
  return "";
}

// Likewise an instrument of no steps plays its step 0.
std::string EmptyInsProblem(const Song& song) {
  for (int i = 1; i < song.insCount; ++i) {
    const Ins& ins = song.ins[i];
    // The mask drops the loop flag: 2 | KELVOR_STEPS_LOOP counts as two steps, the flag alone as
    // none.
    if ((ins.len & KELVOR_STEPS_MASK) != 0 || !ins.steps) continue;
    if (ins.steps[0] || ins.steps[1]) {
      return "instrument " + ShownIndex(i) + " has no steps, yet plays a step 00 that is not empty";
    }
  }
  return "";
}

std::string RecordNameProblem(const char* name, const std::string& record) {
  const std::string problem = NameProblem(name);
  return problem.empty() ? problem : "the name of " + record + ": " + problem;
}

std::string NamesProblem(const Song& song) {
  std::string problem = RecordNameProblem(song.name, "the song");
  // Each loop tests problem first, so one bad name ends the search and no later name overwrites
  // it.
  for (int c = 0; problem.empty() && c < song.channelCount; ++c) {
    problem = RecordNameProblem(song.channels[c].name, ShownChannel(c));
  }
  for (int p = 0; problem.empty() && p < song.partCount; ++p) {
    problem = RecordNameProblem(song.parts[p].name, "part " + ShownIndex(p));
  }
  // Instrument 0 is the placeholder, which files do not carry.
  for (int i = 1; problem.empty() && i < song.insCount; ++i) {
    problem = RecordNameProblem(song.ins[i].name, "instrument " + ShownIndex(i));
  }
  return problem;
}

}  // namespace

std::string NameProblem(const char* name) {
  if (!name) return "";
  if (std::strchr(name, '\n')) return "a name cannot hold a line break";  // it ends the text line
  const size_t bytes = std::strlen(name);
  // Neither side counts the zero byte, so a name of exactly kFileNameBytes passes.
  if (bytes <= kFileNameBytes) return "";
  return "a name holds at most " + std::to_string(kFileNameBytes) + " bytes; this one has " +
         std::to_string(bytes);
}

std::string UnknownInstrumentProblem(const Song& song) {
  int p = 0, r = 0;
  if (!FindUnknownInstrument(song, p, r)) return "";
  // insCount includes placeholder 0: a count of 9 gives "01 to 08", a count of 1 or 0 "none".
  const std::string has = song.insCount > 1 ? "01 to " + ShownIndex(song.insCount - 1) : "none";
  // A row is three bytes with the instrument second: row 2 has it at byte 7.
  return "part " + ShownIndex(p) + ", row " + ShownIndex(r) + " names instrument " +
         ShownIndex(song.parts[p].rows[3 * r + 1]) + "; the song has " + has;
}

std::string SaveProblem(const Song& song) {
  // A failed load is refused before any record is read.
  if (song.status != 0) return "the song did not load";
  std::string problem = UnknownInstrumentProblem(song);
  if (problem.empty()) problem = OrderProblem(song);
  if (problem.empty()) problem = EmptyPartProblem(song);
  if (problem.empty()) problem = EmptyInsProblem(song);
  if (problem.empty()) problem = NamesProblem(song);
  return problem;
}

}  // namespace kelvor
