/*
 * Carries out one edit, given as a line of text, on the records of a Song: its channels, parts,
 * instruments, breakpoints and names. ApplyRecordEdit looks the first word up in kKinds, turns the
 * remaining words into numbers and hands them to the handler in that row, while a "name" line goes
 * to SetName because its text may hold spaces. Handlers check their numbers before changing the
 * song and return false to refuse. Inserting or removing a channel or part works on copies: the
 * records are read out, the vector is changed, and everything is written back.
 */
#include "record_edits.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "kelvor.h"

namespace reference {
namespace {

using Numbers = std::vector<unsigned long>;

// A channel or a part as the editor carries it: what a file keeps of it.
struct ChannelRecord {
  std::string name;
  std::vector<uint8_t> order;  // two bytes an entry, len entries
};
struct PartRecord {
  std::string name;
  uint8_t sps;
  std::vector<uint8_t> rows;  // three bytes a row, len rows
};

bool IsByte(unsigned long value) {
  return value <= 0xFF;
}
// Keeps only the low eight bits, so callers check IsByte or bound the value in some other way
// first; 256 would turn into 0.
uint8_t Byte(unsigned long value) {
  return static_cast<uint8_t>(value);
}

ChannelRecord ReadChannel(Channel& channel) {
  return {channel.name, std::vector<uint8_t>(channel.order, channel.order + 2 * channel.len)};
}

// Overwrites the channel's own order buffer, which must have room for the record. The length
// counts entries, not bytes: 6 bytes give len 3. Callers keep a record to 255 entries or fewer, so
// the count fits the byte.
void WriteChannel(Channel& channel, const ChannelRecord& record) {
  std::memcpy(channel.order, record.order.data(), record.order.size());
  channel.len = Byte(record.order.size() / 2);
  channel.SetName(record.name.c_str());
}

PartRecord ReadPart(Part& part) {
  return {part.name, part.sps, std::vector<uint8_t>(part.rows, part.rows + 3 * part.len)};
}

// Rows take three bytes, so 24 bytes give len 8. Bytes in the buffer beyond the record's rows are
// left as they were.
void WritePart(Part& part, const PartRecord& record) {
  std::memcpy(part.rows, record.rows.data(), record.rows.size());
  part.sps = record.sps;
  part.len = Byte(record.rows.size() / 3);
  part.SetName(record.name.c_str());
}

// The library adds records at the end and cuts back to the first only, so
// a record inserted or removed in the middle rebuilds those after it.
void RebuildChannels(Song& song, const std::vector<ChannelRecord>& records) {
  const unsigned long position = song.GetPos();
  // The cut is needed only when the list has shrunk. Going from 4 channels to 3 cuts back to 1,
  // adds 2 and rewrites all 3; going from 3 to 4 adds one and rewrites all 4.
  if (records.size() < static_cast<size_t>(song.ChannelCount())) song.RemoveChannel(0);
  while (static_cast<size_t>(song.ChannelCount()) < records.size()) song.NewChannel();
  for (size_t c = 0; c < records.size(); ++c) {
    WriteChannel(*song.GetChannel(static_cast<unsigned char>(c)), records[c]);
  }
  song.SetPos(position);  // a rebuilt channel's player starts again from its entry 0
}

void RebuildParts(Song& song, const std::vector<PartRecord>& records) {
  // Works like RebuildChannels, but part numbers in the order lists are not touched here, so a
  // caller that shifts parts must run RenumberParts afterwards.
  if (records.size() < static_cast<size_t>(song.PartCount())) song.RemovePart(0);
  while (static_cast<size_t>(song.PartCount()) < records.size()) song.NewPart(nullptr);
  for (size_t p = 0; p < records.size(); ++p) {
    WritePart(*song.GetPart(static_cast<unsigned char>(p)), records[p]);
  }
}

// The records are full copies, so they stay valid when RebuildChannels cuts the song's channels
// back.
std::vector<ChannelRecord> AllChannels(Song& song) {
  std::vector<ChannelRecord> records;
  for (int c = 0; c < song.ChannelCount(); ++c) {
    records.push_back(ReadChannel(*song.GetChannel(static_cast<unsigned char>(c))));
  }
  return records;
}

std::vector<PartRecord> AllParts(Song& song) {
  std::vector<PartRecord> records;
  for (int p = 0; p < song.PartCount(); ++p) {
    records.push_back(ReadPart(*song.GetPart(static_cast<unsigned char>(p))));
  }
  return records;
}

// Order entries naming part `from` or a later one move by `step`.
void RenumberParts(Song& song, unsigned long from, int step) {
  for (int c = 0; c < song.ChannelCount(); ++c) {
    Channel& channel = *song.GetChannel(static_cast<unsigned char>(c));
    for (int e = 0; e < channel.len; ++e) {
      // With `from` 2 and step 1, an entry naming part 4 becomes 5 and one naming part 1 stays.
      // Only the first byte of the pair is a part number; the transposition beside it is kept.
      if (channel.order[2 * e] >= from) channel.order[2 * e] = Byte(channel.order[2 * e] + step);
    }
  }
}

// The range is checked before narrowing, since 256 would otherwise address channel 0. Callers
// treat a null result as a refusal.
Channel* ChannelAt(Song& song, unsigned long c) {
  return IsByte(c) ? song.GetChannel(Byte(c)) : nullptr;
}
Part* PartAt(Song& song, unsigned long p) {
  return IsByte(p) ? song.GetPart(Byte(p)) : nullptr;
}
// Instrument 0, the placeholder, is never edited.
Ins* InsAt(Song& song, unsigned long i) {
  return i != 0 && IsByte(i) ? song.GetIns(Byte(i)) : nullptr;
}

// Returns a reference to the pointer itself, so that EnvelopePoints can store a new buffer through
// it. Every `e` other than 0 means fadsr, which is why the edits refuse values above 1.
uint8_t*& EnvelopeOf(Ins& ins, unsigned long e) {
  return e == 0 ? ins.adsr : ins.fadsr;
}
uint8_t& EnvelopeLength(Ins& ins, unsigned long e) {
  return e == 0 ? ins.adsrLen : ins.fadsrLen;
}
// Creates the buffer on first use at its full capacity of two bytes a point, so later length
// changes need no reallocation. The instrument owns it, and DropIns frees it.
uint8_t* EnvelopePoints(Ins& ins, unsigned long e) {
  uint8_t*& points = EnvelopeOf(ins, e);
  if (!points) points = static_cast<uint8_t*>(CALLOC(2 * kelvor::kEnvelopePoints, 1));
  return points;
}

// The position in this array is the setting number used in "ins-setting" lines, so reordering it
// changes what those lines mean. CloneIns also relies on there being six.
uint8_t* InsSetting(Ins& ins, unsigned long setting) {
  uint8_t* const settings[] = {&ins.sps, &ins.res, &ins.vibs, &ins.vibd, &ins.pwms, &ins.pwmd};
  return setting < 6 ? settings[setting] : nullptr;
}

bool SetOrder(Song& song, const Numbers& n) {
  Channel* channel = ChannelAt(song, n[0]);
  // The entry must already exist, but the part number is only checked to fit a byte, not against
  // the part count.
  if (!channel || n[1] >= channel->len || !IsByte(n[2]) || !IsByte(n[3])) return false;
  channel->order[2 * n[1]] = Byte(n[2]);
  channel->order[2 * n[1] + 1] = Byte(n[3]);
  return true;
}

bool InsertOrder(Song& song, const Numbers& n) {
  Channel* channel = ChannelAt(song, n[0]);
  // An index equal to len appends. A list of 255 entries is full, because len is a byte and a
  // 256th entry would wrap it to 0.
  if (!channel || n[1] > channel->len || channel->len == 0xFF || !IsByte(n[2]) || !IsByte(n[3])) {
    return false;
  }
  ChannelRecord record = ReadChannel(*channel);
  const uint8_t entry[2] = {Byte(n[2]), Byte(n[3])};
  record.order.insert(record.order.begin() + 2 * static_cast<long>(n[1]), entry, entry + 2);
  WriteChannel(*channel, record);
  return true;
}

bool DeleteOrder(Song& song, const Numbers& n) {
  Channel* channel = ChannelAt(song, n[0]);
  // The last remaining entry cannot be deleted, so this edit never leaves an empty order list.
  if (!channel || n[1] >= channel->len || channel->len == 1) return false;
  ChannelRecord record = ReadChannel(*channel);
  const auto at = record.order.begin() + 2 * static_cast<long>(n[1]);
  record.order.erase(at, at + 2);
  WriteChannel(*channel, record);
  return true;
}

bool InsertPart(Song& song, const Numbers& n) {
  const unsigned long count = static_cast<unsigned long>(song.PartCount());
  // A position equal to the part count appends. The part needs at least one row, and an insertion
  // is refused once there are 255 parts.
  if (n[0] > count || count >= 0xFF || !IsByte(n[1]) || n[2] < 1 || !IsByte(n[2])) return false;
  std::vector<PartRecord> records = AllParts(song);
  records.insert(records.begin() + static_cast<long>(n[0]),
                 PartRecord{"Unnamed Part", Byte(n[1]), std::vector<uint8_t>(3 * n[2], 0)});
  // Order entries are renumbered once the parts are in place, so they keep naming the same music:
  // after an insertion at 1, an entry naming part 1 names part 2.
  RebuildParts(song, records);
  RenumberParts(song, n[0], 1);
  return true;
}

// A copy at the end made by the library's own template copy, for tests to
// check the editor's clone against.
bool ClonePart(Song& song, const Numbers& n) {
  Part* part = PartAt(song, n[0]);
  if (!part) return false;
  const int index = song.NewPart(part);
  if (index < 0) return false;
  // Both parts are looked up again by number after NewPart, so nothing here depends on the earlier
  // `part` pointer still being valid.
  song.GetPart(static_cast<unsigned char>(index))->SetName(song.GetPart(Byte(n[0]))->name);
  return true;
}

bool RemovePart(Song& song, const Numbers& n) {
  if (!PartAt(song, n[0]) || song.PartCount() == 1) return false;
  std::vector<PartRecord> records = AllParts(song);
  records.erase(records.begin() + static_cast<long>(n[0]));
  RebuildParts(song, records);
  // With four parts and part 1 removed, entries 2 and 3 become 1 and 2. An entry that named part 1
  // keeps its number and so now names the former part 2.
  RenumberParts(song, n[0] + 1, -1);
  return true;
}

bool SetPartSpeed(Song& song, const Numbers& n) {
  Part* part = PartAt(song, n[0]);
  if (!part || !IsByte(n[1])) return false;
  part->sps = Byte(n[1]);
  return true;
}

bool SetPartLength(Song& song, const Numbers& n) {
  Part* part = PartAt(song, n[0]);
  if (!part || n[1] < 1 || !IsByte(n[1])) return false;
  // Only the length changes; rows beyond it stay in the buffer.
  part->len = Byte(n[1]);
  return true;
}

bool InsertChannel(Song& song, const Numbers& n) {
  const unsigned long count = static_cast<unsigned long>(song.ChannelCount());
  if (n[0] > count || count >= static_cast<unsigned long>(kelvor::kChannelSlots)) return false;
  std::vector<ChannelRecord> records = AllChannels(song);
  // The new channel starts with a single order entry: part 0, transposition 0.
  records.insert(records.begin() + static_cast<long>(n[0]),
                 ChannelRecord{"Unnamed Channel", std::vector<uint8_t>(2, 0)});
  RebuildChannels(song, records);
  return true;
}

bool RemoveChannel(Song& song, const Numbers& n) {
  if (!ChannelAt(song, n[0]) || song.ChannelCount() == 1) return false;
  std::vector<ChannelRecord> records = AllChannels(song);
  records.erase(records.begin() + static_cast<long>(n[0]));
  RebuildChannels(song, records);
  return true;
}

bool SetBreakPoint(Song& song, const Numbers& n) {
  // unsigned long can be wider than 32 bits, so larger values are refused rather than passed on.
  if (n[0] > UINT32_MAX || n[1] > UINT32_MAX) return false;
  song.NewBreakPoint(n[0], n[1]);
  return true;
}

bool RemoveBreakPoint(Song& song, const Numbers& n) {
  if (n[0] > UINT32_MAX) return false;
  song.RemoveBreakPoint(n[0]);
  return true;
}

bool AddIns(Song& song, const Numbers&) {
  // Slot 0 is the placeholder, so only an index above 0 counts as a new instrument.
  return song.NewIns(nullptr) > 0;
}

// NewIns copies the step table, sps and len; the rest is copied here.
bool CloneIns(Song& song, const Numbers& n) {
  if (!InsAt(song, n[0])) return false;
  const int index = song.NewIns(InsAt(song, n[0]));
  if (index < 0) return false;
  // Both references are taken after NewIns, so they do not depend on where the instruments were
  // before it.
  Ins& from = *InsAt(song, n[0]);
  Ins& to = *InsAt(song, static_cast<unsigned long>(index));
  for (unsigned long setting = 0; setting < 6; ++setting) {
    *InsSetting(to, setting) = *InsSetting(from, setting);
  }
  for (unsigned long e = 0; e < 2; ++e) {
    if (EnvelopeOf(from, e)) {
      // Only the points in use are copied, two bytes each; the target buffer has full capacity, so
      // they fit.
      std::memcpy(EnvelopePoints(to, e), EnvelopeOf(from, e), 2 * EnvelopeLength(from, e));
    }
    EnvelopeLength(to, e) = EnvelopeLength(from, e);
  }
  to.SetName(from.name);
  return true;
}

// As kelvor_song_remove_last_ins: the slot cleared, its step table kept.
bool DropIns(Song& song, const Numbers&) {
  // Refuses when only the placeholder is left.
  if (song.insCount < 2) return false;
  Ins& slot = song.ins[song.insCount - 1];
  uint8_t* steps = slot.steps;
  if (steps) std::memset(steps, 0, 2 * kelvor::kInsSteps);
  std::free(slot.name);
  std::free(slot.adsr);
  std::free(slot.fadsr);
  // This assignment overwrites the slot's pointers, so the buffers are freed before it and the
  // step table is put back after it.
  slot = Ins{};
  slot.steps = steps;
  --song.insCount;
  return true;
}

// The instrument at I removed: the later ones move down a slot (records and
// buffers whole) and the rows naming them follow.
bool RemoveIns(Song& song, const Numbers& n) {
  if (!InsAt(song, n[0])) return false;
  const int removed = static_cast<int>(n[0]);
  // Swapping neighbours carries the removed instrument to the last slot, where DropIns clears it.
  // With insCount 5 and instrument 2 removed, the swaps are 2-3 and 3-4.
  for (int i = removed; i + 1 < song.insCount; ++i) std::swap(song.ins[i], song.ins[i + 1]);
  for (int p = 0; p < song.PartCount(); ++p) {
    Part& part = *song.GetPart(static_cast<unsigned char>(p));
    for (int r = 0; r < part.len; ++r) {
      uint8_t& ins = part.rows[3 * r + 1];
      // Rows naming the removed instrument itself keep their number, which now belongs to the
      // instrument that followed it.
      if (ins > removed) --ins;
    }
  }
  return DropIns(song, n);
}

bool SetTickSamples(Song& song, const Numbers& n) {
  if (n[0] > 0xFFFF) return false;
  song.spspal = static_cast<uint16_t>(n[0]);
  return true;
}

bool SetInsSetting(Song& song, const Numbers& n) {
  Ins* ins = InsAt(song, n[0]);
  uint8_t* setting = ins ? InsSetting(*ins, n[1]) : nullptr;
  if (!setting || !IsByte(n[2])) return false;
  *setting = Byte(n[2]);
  return true;
}

bool SetInsLength(Song& song, const Numbers& n) {
  Ins* ins = InsAt(song, n[0]);
  if (!ins || !IsByte(n[1])) return false;
  ins->len = Byte(n[1]);
  return true;
}

bool SetInsStep(Song& song, const Numbers& n) {
  Ins* ins = InsAt(song, n[0]);
  // The limit is the capacity of the step table, not the instrument's len, so steps beyond the
  // current length can be written too.
  if (!ins || n[1] >= static_cast<unsigned long>(kelvor::kInsSteps) || !IsByte(n[2]) ||
      !IsByte(n[3])) {
    return false;
  }
  ins->steps[2 * n[1]] = Byte(n[2]);
  ins->steps[2 * n[1] + 1] = Byte(n[3]);
  return true;
}

bool SetEnvelopeLength(Song& song, const Numbers& n) {
  Ins* ins = InsAt(song, n[0]);
  if (!ins || n[1] > 1 || n[2] > static_cast<unsigned long>(kelvor::kEnvelopePoints)) return false;
  // Makes sure the buffer exists before a length is set. The length may equal kEnvelopePoints,
  // whereas a point index in SetPoint must stay below it.
  EnvelopePoints(*ins, n[1]);
  EnvelopeLength(*ins, n[1]) = Byte(n[2]);
  return true;
}

bool SetPoint(Song& song, const Numbers& n) {
  Ins* ins = InsAt(song, n[0]);
  if (!ins || n[1] > 1 || n[2] >= static_cast<unsigned long>(kelvor::kEnvelopePoints) ||
      !IsByte(n[3]) || !IsByte(n[4])) {
    return false;
  }
  // Setting a point may create the envelope's buffer but leaves its length alone.
  uint8_t* points = EnvelopePoints(*ins, n[1]);
  points[2 * n[2]] = Byte(n[3]);
  points[2 * n[2] + 1] = Byte(n[4]);
  return true;
}

// `numbers` is the exact count of numbers after the name. Handlers index their list without
// checking its size, so it must cover the highest index the handler reads.
struct Kind {
  const char* name;
  size_t numbers;
  bool (*apply)(Song&, const Numbers&);
};

const Kind kKinds[] = {
    {"order", 4, SetOrder},
    {"order-insert", 4, InsertOrder},
    {"order-delete", 2, DeleteOrder},
    {"part-insert", 3, InsertPart},
    {"part-remove", 1, RemovePart},
    {"part-clone", 1, ClonePart},
    {"part-speed", 2, SetPartSpeed},
    {"part-length", 2, SetPartLength},
    {"channel-insert", 1, InsertChannel},
    {"channel-remove", 1, RemoveChannel},
    {"breakpoint-set", 2, SetBreakPoint},
    {"breakpoint-remove", 1, RemoveBreakPoint},
    {"ins-add", 0, AddIns},
    {"ins-drop", 0, DropIns},
    {"ins-clone", 1, CloneIns},
    {"ins-remove", 1, RemoveIns},
    {"tick-samples", 1, SetTickSamples},
    {"ins-setting", 3, SetInsSetting},
    {"ins-length", 2, SetInsLength},
    {"ins-step", 4, SetInsStep},
    {"envelope", 3, SetEnvelopeLength},
    {"point", 5, SetPoint},
};

bool Number(const std::string& word, unsigned long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(word.c_str(), &end, 0);
  // strtoul skips leading blanks and accepts a sign, so the first character must be a digit; "-1"
  // fails here. Base 0 reads "0x1F" as 31 and "010" as 8. Trailing characters and overflow,
  // reported through errno, fail as well.
  return !word.empty() && word[0] >= '0' && word[0] <= '9' && *end == '\0' && errno == 0;
}

// "name TARGET INDEX TEXT": the text is the rest of the line after the
// space that follows INDEX, spaces and all.
EditResult SetName(Song& song, const std::string& line) {
  const size_t afterKind = line.find(' ');
  const size_t afterTarget =
      afterKind == std::string::npos ? afterKind : line.find(' ', afterKind + 1);
  if (afterTarget == std::string::npos) return EditResult::kRefused;
  const size_t afterIndex = line.find(' ', afterTarget + 1);
  const std::string target = line.substr(afterKind + 1, afterTarget - afterKind - 1);
  unsigned long index = 0;
  // When nothing follows the index, afterIndex is npos and the length becomes very large; substr
  // then stops at the end of the line. "name part 2 Lead A" gives target "part", index 2 and text
  // "Lead A".
  if (!Number(line.substr(afterTarget + 1, afterIndex - afterTarget - 1), index)) {
    return EditResult::kRefused;
  }
  const std::string text = afterIndex == std::string::npos ? "" : line.substr(afterIndex + 1);
  // The index must still be a valid number for the song, though its value is not used.
  if (target == "song") {
    std::free(song.name);  // the song owns its name, from the C allocator
    song.name = strdup(text.c_str());
    return EditResult::kDone;
  }
  if (target == "channel" && ChannelAt(song, index)) {
    ChannelAt(song, index)->SetName(text.c_str());
  } else if (target == "part" && PartAt(song, index)) {
    PartAt(song, index)->SetName(text.c_str());
  } else if (target == "instrument" && InsAt(song, index)) {
    InsAt(song, index)->SetName(text.c_str());
  } else {
    return EditResult::kRefused;
  }
  return EditResult::kDone;
}

}  // namespace

// An unknown first word, or an empty line, gives kNotMine, while a known edit with bad numbers
// gives kRefused. All words are parsed and counted before the handler runs, so a malformed line
// leaves the song unchanged.
EditResult ApplyRecordEdit(Song& song, const std::string& line) {
  std::istringstream words(line);
  std::string kind;
  words >> kind;
  if (kind == "name") return SetName(song, line);
  for (const Kind& edit : kKinds) {
    if (kind != edit.name) continue;
    Numbers numbers;
    for (std::string word; words >> word;) {
      unsigned long value = 0;
      if (!Number(word, value)) return EditResult::kRefused;
      numbers.push_back(value);
    }
    if (numbers.size() != edit.numbers) return EditResult::kRefused;
    return edit.apply(song, numbers) ? EditResult::kDone : EditResult::kRefused;
  }
  return EditResult::kNotMine;
}

}  // namespace reference
