// The song file in its two forms: Load, Save, LoadMemory and SaveMemory.
// Writer and reader stand side by side, record by record, each walking the
// record's fields in songfields.h; a reader stops at the first fault, and
// Load reports it in one line.
#include "songfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kelvor.h"
#include "log.h"
#include "playtrack.h"
#include "savecheck.h"
#include "song.h"
#include "songfields.h"
#include "txt.h"

using namespace kelvor;

namespace {

const unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
// Longest comment line, its newline aside.
constexpr int kCommentChars = txt::kLineChars - 1;

// A name as files carry it: cut at a newline, which would end the text line,
// and to what one line takes.
std::string FileName(const char* name, const char* fallback) {
  std::string text = name ? name : fallback;
  text = text.substr(0, text.find('\n'));
  if (text.size() > kFileNameBytes) text.resize(kFileNameBytes);
  return text;
}

// The writing side: values and names into the stream, and the comments that
// only the text form shows.
class SongWriter {
 public:
  explicit SongWriter(txt& out) : out(out) {}

  void Byte(int value) { out.Val(value, 1); }
  void Short(int value) { out.Val(value, 2); }
  // Positions and commands stand as signed 32-bit numbers in the text.
  void Word(uint32_t value) { out.Val(static_cast<int32_t>(value), 4); }
  void Name(const char* name, const char* fallback) {
    out.String(FileName(name, fallback).c_str());
  }
  void Comment(const char* text) { out.Comment(text); }

  // "\n// <title><index> --- <name>", with the name cut so that the line
  // fits the reader's line; the record's first comment ends it.
  void Heading(const char* title, int index, const char* name, const char* fallback) {
    char number[16];
    std::snprintf(number, sizeof number, "%x", index);
    const size_t room = kCommentChars - std::strlen(title) - std::strlen(number) - 8;
    const std::string shown = FileName(name, fallback).substr(0, room);
    out.Comment("\n// ");
    out.Comment(title);
    out.Comment(index);
    out.Comment(" --- ");
    out.Comment(shown.c_str());
  }

 private:
  txt& out;
};

// The reading side: values and names from the stream, and the first fault,
// which ends the reading.
class SongReader {
 public:
  SongReader(txt& in, const char* source) : in(in), source(source) {}

  int Byte() { return in.NextVal(1) & 0xFF; }
  int Short() { return in.NextVal(2) & 0xFFFF; }
  uint32_t Word() { return static_cast<uint32_t>(in.NextVal(4)); }
  // A missing name string (the file ends within the names) leaves the
  // default.
  bool Name(char*& name, const char* fallback) {
    const char* text = in.NextString();
    if (in.lineTooLong) return FailLongLine();
    if (!text && !in.ended) return Fail("name too long");
    ReplaceName(name, text, fallback);
    return true;
  }

  // Keep the first fault; return false for the caller to pass on.
  bool Fail(const char* why) { return FailWith(std::string(source) + ": " + why + "\n"); }
  bool FailEmptyOrder() { return FailWith("songlen < 1\n"); }
  // True while the file has given every value asked for.
  bool Good() {
    if (in.lineTooLong) FailLongLine();
    if (in.ended) Fail("file ends early");
    return message.empty();
  }

  // The line on standard error, as it always was, and the plain words that
  // hosts show (the calling thread's last failure).
  const std::string& Message() const { return message; }
  const std::string& Words() const { return words; }

 private:
  bool FailLongLine() {
    const bool first = message.empty();
    Fail("line too long");
    if (first) {
      words = std::string(source) + ": line " + std::to_string(in.longLine) +
              " is longer than the " + std::to_string(txt::kLineChars) +
              " characters a line may hold";
    }
    return false;
  }
  bool FailWith(const std::string& text) {
    if (message.empty()) {
      message = text;
      words = text.substr(0, text.find('\n'));
    }
    return false;
  }
  txt& in;
  const char* source;
  std::string message;
  std::string words;
};

// A record's byte fields, in the table's order.
template <typename Record, size_t N>
void SaveFields(SongWriter& out, const ByteField<Record> (&fields)[N], const Record& record) {
  for (const ByteField<Record>& field : fields) {
    if (field.comment) out.Comment(field.comment);
    out.Byte(record.*field.field);
  }
}

template <typename Record, size_t N>
void LoadFields(SongReader& in, const ByteField<Record> (&fields)[N], Record& record) {
  for (const ByteField<Record>& field : fields) {
    record.*field.field = static_cast<uint8_t>(in.Byte());
  }
}

// The first `count` entries of a table, each entry's bytes in file order.
void SaveEntries(SongWriter& out, const EntryLayout& layout, const uint8_t* table, int count) {
  if (layout.comment) out.Comment(layout.comment);
  for (int e = 0; e < count; ++e) {
    for (int b = 0; b < layout.size; ++b) {
      out.Byte(ByteAt(table, layout.size * e + layout.bytes[b].offset));
    }
  }
}

void LoadEntries(SongReader& in, const EntryLayout& layout, uint8_t* table, int count) {
  for (int e = 0; e < count; ++e) {
    for (int b = 0; b < layout.size; ++b) {
      table[layout.size * e + layout.bytes[b].offset] = static_cast<uint8_t>(in.Byte());
    }
  }
}

void SaveChannel(SongWriter& out, const Channel& channel, int index) {
  out.Heading("CHANNEL ---------- ", index, channel.name, kChannelDefaultName);
  SaveFields(out, kChannelFields, channel);
  SaveEntries(out, kOrderLayout, channel.order, channel.len);
}

bool LoadChannel(SongReader& in, Channel& channel) {
  LoadFields(in, kChannelFields, channel);
  if (!in.Good()) return false;
  if (channel.len == 0) return in.FailEmptyOrder();
  channel.order = ZeroBytes(kOrderLayout.size * kOrderEntries);
  LoadEntries(in, kOrderLayout, channel.order, channel.len);
  return in.Good();
}

void SavePart(SongWriter& out, const Part& part, int index) {
  out.Heading("PART ------------- ", index, part.name, kPartDefaultName);
  SaveFields(out, kPartFields, part);
  SaveEntries(out, kRowLayout, part.rows, part.len);
}

bool LoadPart(SongReader& in, Part& part) {
  LoadFields(in, kPartFields, part);
  part.rows = ZeroBytes(kRowLayout.size * kPartRows);
  LoadEntries(in, kRowLayout, part.rows, part.len);
  return in.Good();
}

void SaveEnvelope(SongWriter& out, const EnvelopeField& envelope, const Ins& ins) {
  out.Comment(envelope.comment);
  out.Byte(ins.*envelope.length);
  SaveEntries(out, kPointLayout, ins.*envelope.points, ins.*envelope.length);
}

bool LoadEnvelope(SongReader& in, const EnvelopeField& envelope, Ins& ins) {
  const uint8_t count = static_cast<uint8_t>(in.Byte());
  ins.*envelope.length = count;
  if (!in.Good()) return false;
  if (count > kEnvelopePoints) return in.Fail("too many envelope points");
  ins.*envelope.points = ZeroBytes(kPointLayout.size * kEnvelopePoints);
  LoadEntries(in, kPointLayout, ins.*envelope.points, count);
  return in.Good();
}

void SaveIns(SongWriter& out, const Ins& ins, int index) {
  out.Heading("INS -------------- ", index, ins.name, kInsDefaultName);
  for (const EnvelopeField& envelope : kInsEnvelopes) SaveEnvelope(out, envelope, ins);
  SaveFields(out, kInsSettings, ins);
  SaveEntries(out, kStepLayout, ins.steps, ins.len & KELVOR_STEPS_MASK);
}

bool LoadIns(SongReader& in, Ins& ins) {
  for (const EnvelopeField& envelope : kInsEnvelopes) {
    if (!LoadEnvelope(in, envelope, ins)) return false;
  }
  LoadFields(in, kInsSettings, ins);
  ins.steps = ZeroBytes(kStepLayout.size * kInsSteps);
  LoadEntries(in, kStepLayout, ins.steps, ins.len & KELVOR_STEPS_MASK);
  return in.Good();
}

void SaveBreakPoints(SongWriter& out, const Song& song) {
  out.Comment("\n\n\n// breakpoints, PAL - command\n");
  out.Byte(song.breakPointCount);
  for (int b = 0; b < song.breakPointCount; ++b) {
    for (const WordField& field : kBreakPointFields) out.Word(song.breakPoints[b].*field.field);
  }
}

bool LoadBreakPoints(SongReader& in, Song& song) {
  song.nextBreakPoint = 0;
  song.breakPointCount = static_cast<uint8_t>(in.Byte());
  for (int b = 0; b < song.breakPointCount; ++b) {
    for (const WordField& field : kBreakPointFields) song.breakPoints[b].*field.field = in.Word();
  }
  return in.Good();
}

void SaveNames(SongWriter& out, const Song& song) {
  out.Name(song.name, kSongDefaultName);
  for (int c = 0; c < song.channelCount; ++c) out.Name(song.channels[c].name, kChannelDefaultName);
  for (int p = 0; p < song.partCount; ++p) out.Name(song.parts[p].name, kPartDefaultName);
  for (int i = 1; i < song.insCount; ++i) out.Name(song.ins[i].name, kInsDefaultName);
}

bool LoadNames(SongReader& in, Song& song) {
  bool good = in.Name(song.name, kSongDefaultName);
  for (int c = 0; good && c < song.channelCount; ++c) {
    good = in.Name(song.channels[c].name, kChannelDefaultName);
  }
  for (int p = 0; good && p < song.partCount; ++p) {
    good = in.Name(song.parts[p].name, kPartDefaultName);
  }
  for (int i = 1; good && i < song.insCount; ++i) {
    good = in.Name(song.ins[i].name, kInsDefaultName);
  }
  return good;
}

// The values of the file, in its order, after the header.
void SaveValues(SongWriter& out, const Song& song) {
  out.Short(song.spspal);

  out.Comment("\n\n\n// CHANNELS -----------\n");
  out.Comment("// # of channels\n");
  out.Byte(song.channelCount);
  for (int c = 0; c < song.channelCount; ++c) SaveChannel(out, song.channels[c], c);

  out.Comment("\n\n\n// PARTS --------------\n");
  out.Comment("// # of parts\n");
  out.Byte(song.partCount);
  for (int p = 0; p < song.partCount; ++p) SavePart(out, song.parts[p], p);

  out.Comment("\n\n\n// INSTRUMENTS\n");
  out.Comment("// # of ins\n");
  out.Byte(song.insCount - 1);  // instrument 0 never stands in the file
  for (int i = 1; i < song.insCount; ++i) SaveIns(out, song.ins[i], i);

  SaveBreakPoints(out, song);
  SaveNames(out, song);
}

bool LoadValues(SongReader& in, Song& song) {
  song.spspal = static_cast<uint16_t>(in.Short());
  const int channelCount = in.Byte();
  if (!in.Good()) return false;
  if (channelCount > kChannelSlots) return in.Fail("too many channels");
  AllocTables(song);

  song.channelCount = static_cast<uint8_t>(channelCount);
  for (int c = 0; c < song.channelCount; ++c) {
    if (!LoadChannel(in, song.channels[c])) return false;
  }
  song.partCount = static_cast<uint8_t>(in.Byte());
  for (int p = 0; p < song.partCount; ++p) {
    if (!LoadPart(in, song.parts[p])) return false;
  }
  song.insCount = static_cast<uint8_t>(in.Byte() + 1);  // instrument 0 is not in the file
  SetUpPlaceholder(song.ins[0]);
  for (int i = 1; i < song.insCount; ++i) {
    if (!LoadIns(in, song.ins[i])) return false;
  }
  return LoadBreakPoints(in, song) && LoadNames(in, song);
}

// Four bytes as the binary form reads a 32-bit value.
int FourBytes(const unsigned char* head) {
  return static_cast<int>(uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 |
                          uint32_t{head[2]} << 8 | head[3]);
}

bool IsSongMagic(const unsigned char* head) {
  const int value = FourBytes(head);
  return value == kBinaryMagic || value == kTextMagic;
}

}  // namespace

bool StartsWithSongMagic(txt& in) {
  const unsigned char* head = in.Peek(4);
  return head && IsSongMagic(head);
}

bool StartsWithBinaryMagic(txt& in) {
  const unsigned char* head = in.Peek(4);
  return head && FourBytes(head) == kBinaryMagic;
}

void SkipByteOrderMark(txt& in) {
  constexpr size_t kMark = sizeof kByteOrderMark;
  const unsigned char* head = in.Peek(kMark + 4);
  if (!head || std::memcmp(head, kByteOrderMark, kMark) != 0) return;
  if (IsSongMagic(head + kMark)) in.Skip(kMark);
}

namespace {

// What a host shows for a failed load, in words, when the reader's own line
// would mislead: a folder or a file that cannot be read "ends early", and
// a file that is no song at all fails on whatever its bytes happen to be.
std::string PlainFailure(const txt& in, const char* source, bool songMagic,
                         const std::string& words) {
  if (in.readError == EISDIR) return std::string(source) + ": is a directory";
  if (in.readError != 0)
    return std::string(source) + ": cannot read: " + std::strerror(in.readError);
  if (!songMagic) return std::string(source) + ": not a kelvor song file";
  return words;
}

std::string UnknownInstrumentWords(const Song& song, const char* source) {
  const std::string problem = UnknownInstrumentProblem(song);
  return problem.empty() ? problem : std::string(source) + ": " + problem;
}

}  // namespace

int LoadSongFrom(Song& song, txt& in, const char* source) {
  song.FreeSong();            // a new song replaces the old one
  if (in.InitCheck() != 0) {  // the stream has said "no such file"
    song.status = -1;
    return -1;
  }
  SkipByteOrderMark(in);
  const bool songMagic = StartsWithSongMagic(in);
  in.IsBin(true);
  in.IsRLE(true);
  if (in.NextVal(4) != kBinaryMagic) in.IsBin(false);  // text from the fifth byte on

  SongReader reader(in, source);
  if (!LoadValues(reader, song)) {
    LogFailure("%s", reader.Message().c_str());
    SetLastFailure(PlainFailure(in, source, songMagic, reader.Words()));
    song.FreeSong();
    song.status = -1;
    return -1;
  }
  song.pos = 0;
  song.tickLeft = 0;
  CreatePlayers(song);
  BeginTrack(song);
  const int checked = song.InitCheck();
  const std::string unknown = UnknownInstrumentWords(song, source);
  if (!unknown.empty()) SetLastFailure(PlainFailure(in, source, songMagic, unknown));
  return checked;
}

int Song::Load(const char* path) {
  txt in(path, false);
  return LoadSongFrom(*this, in, path);
}

int Song::LoadMemory(const void* data, unsigned long size) {
  txt in(data, size);
  return LoadSongFrom(*this, in, "song data");
}

namespace {

// The header, then the values. The reader tells the forms apart by the
// first four bytes: the binary magic, or the text's first comment.
void WriteSong(const Song& song, txt& out, bool binary) {
  out.IsBin(binary);
  out.IsRLE(true);
  if (binary) out.Val(kBinaryMagic, 4);
  out.Comment("KLVT\n// KELVOR Generated\n// spspal & len\n");
  SongWriter writer(out);
  SaveValues(writer, song);
}

}  // namespace

void Song::Save(const char* path, bool binary) {
  txt out(path, true);
  if (out.InitCheck() != 0) return;  // the stream has said "no such file"
  WriteSong(*this, out, binary);
}

void* Song::SaveMemory(bool binary, unsigned long* size) {
  char* data = nullptr;
  size_t length = 0;
  {
    txt out(&data, &length);  // data and length are final once it is closed
    if (out.InitCheck() == 0) WriteSong(*this, out, binary);
  }
  if (size) *size = data ? length : 0;
  return data;
}
