// The info command: a song's summary as text or as JSON.
#include "info.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "failures.h"
#include "files.h"
#include "kelvor_c.h"
#include "song.h"
#include "tool.h"
#include "visible.h"

namespace tool {

namespace {

// A name as a JSON string: quotes, backslashes and control characters
// escaped (C1 and DEL too, which a terminal would act on), bytes that are not
// UTF-8 replaced by U+FFFD, so the result is always valid and safe to show.
std::string Quoted(const char* name) {
  // Walks the name one character at a time. Utf8Length gives a character's byte count, or 0 for a
  // broken byte, and that count drives each step. A null name is read as "", so the result is then
  // a pair of quotes with nothing between.
  std::string out = "\"";
  for (auto* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p;) {
    const int length = Utf8Length(p);
    if (length == 0) {
      // Only one byte is passed over, so that a good character right after a broken byte is still
      // read: the bytes 41 FF 42 come out as A, U+FFFD, B.
      out += "\xEF\xBF\xBD";
      ++p;
      continue;
    }
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (ShownLength(p) == 0) {
      const unsigned code = length == 2 ? (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu) : *p;
      // The code is at most 0x7FF here, so the escape is six characters and a terminating zero,
      // which fit in 8 bytes.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", code);
      out += escape;
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
    }
    p += length;
  }
  return out + "\"";
}

// A name as the text summary shows it, in quotes.
std::string Shown(const char* name) {
  return "\"" + Visible(name ? name : "") + "\"";
}

// Byte pairs (envelope points, steps) formatted one by one and joined.
std::string PairsText(const uint8_t* points, int count, const char* format, const char* separator) {
  // `count` is in pairs, so 2 * count bytes are read; the bytes 1 2 3 4 with count 2, "%d/%d" and
  // " " give "1/2 3/4", and count 0 gives "". `format` must take exactly two values and fill fewer
  // than 32 characters; the longest in use, "[255, 255]", takes 10.
  std::string text;
  for (int k = 0; k < count; ++k) {
    char point[32];
    std::snprintf(point, sizeof point, format, ByteAt(points, 2 * k), ByteAt(points, 2 * k + 1));
    text += (k ? separator : "") + std::string(point);
  }
  return text;
}

// The library's tracker notation, which the web player shows too.
std::string NoteName(uint8_t note) {
  // The text is copied into the returned string before this local buffer goes away.
  char name[KELVOR_NOTE_NAME_SIZE];
  return kelvor_note_name(note, name);
}

}  // namespace

// Two uppercase hex digits, or ".." for 0 when `dotsForZero`.
std::string Hex(uint8_t value, bool dotsForZero) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return dotsForZero && value == 0 ? ".." : text;
}

// "RR  NNN II EE": row r of `part`.
std::string RowLine(const Part& part, int r) {
  // A row is three bytes: note, instrument, effect. Row 16 holding 105, 2, 0 gives "10  A-3 02
  // ..". Nothing here checks r, so callers must keep it from 0 to part.len - 1.
  const uint8_t* row = part.rows + 3 * r;
  return Hex(static_cast<uint8_t>(r), false) + "  " + NoteName(row[0]) + " " + Hex(row[1], true) +
         " " + Hex(row[2], true);
}

namespace {

// "EE  PP TTT": order entry e of `channel`, its transpose signed.
std::string OrderLine(const Channel& channel, int e) {
  // An entry is two bytes, part then transpose. The cast reads the second as signed, so a stored
  // 244 shows as -12, and %+d writes a sign even for 0 ("+0"). The longest result, "-128", fits
  // with room to spare.
  char transpose[8];
  std::snprintf(transpose, sizeof transpose, "%+d", static_cast<int8_t>(channel.order[2 * e + 1]));
  return Hex(static_cast<uint8_t>(e), false) + "  " + Hex(channel.order[2 * e], false) + " " +
         transpose;
}

// The lines of every row of `part`, or every entry of `channel`.
std::vector<std::string> RowLines(const Part& part) {
  std::vector<std::string> lines;
  for (int r = 0; r < part.len; ++r) lines.push_back(RowLine(part, r));
  return lines;
}

std::vector<std::string> OrderLines(const Channel& channel) {
  std::vector<std::string> lines;
  for (int e = 0; e < channel.len; ++e) lines.push_back(OrderLine(channel, e));
  return lines;
}

void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::printf("    %s\n", line.c_str());
}

// Called last by PrintInfoText, and only when rows are asked for. Channels are numbered from 1 and
// parts in hex from 00, so that a part's heading matches the PP column of the order lines above
// it.
void PrintRowsText(Song& song) {
  std::printf("order lists:\n");
  for (int c = 0; c < song.ChannelCount(); ++c) {
    const Channel& channel = *song.GetChannel(static_cast<unsigned char>(c));
    std::printf("  channel %d %s:\n", c + 1, Shown(channel.name).c_str());
    PrintLines(OrderLines(channel));
  }
  std::printf("rows:\n");
  for (int p = 0; p < song.PartCount(); ++p) {
    const Part& part = *song.GetPart(static_cast<unsigned char>(p));
    std::printf("  part %02X %s (%d ticks a row):\n", p, Shown(part.name).c_str(), part.sps);
    PrintLines(RowLines(part));
  }
}

// A JSON array of strings, one line.
std::string JsonStrings(const std::vector<std::string>& lines) {
  // The comma goes before each string but the first, so that none trails, which JSON forbids; no
  // lines give "[]".
  std::string text = "[";
  for (size_t k = 0; k < lines.size(); ++k) text += (k ? ", " : "") + Quoted(lines[k].c_str());
  return text + "]";
}

void PrintChannelsText(Song& song) {
  std::printf("channels: %d\n", song.ChannelCount());
  for (int c = 0; c < song.ChannelCount(); ++c) {
    const Channel& channel = *song.GetChannel(static_cast<unsigned char>(c));
    // The length of one pass through this channel's own order list, which can differ from the
    // song's pass that PrintInfoText shows.
    const unsigned long long ticks = song.ChannelPassTicks(static_cast<unsigned char>(c));
    std::printf("  %d %s: loop %llu ticks (%s s), order (part transp):", c + 1,
                Shown(channel.name).c_str(), ticks, Decimal(TicksToSeconds(song, ticks)).c_str());
    // A comma precedes each entry but the first, so parts 3 and 4 with transposes 0 and -12 print
    // as " 03 +0, 04 -12".
    for (int e = 0; e < channel.len; ++e) {
      std::printf("%s %02X %+d", e ? "," : "", channel.order[2 * e],
                  static_cast<int8_t>(channel.order[2 * e + 1]));
    }
    std::printf("\n");
  }
}

void PrintPartsText(Song& song) {
  std::printf("parts: %d\n", song.PartCount());
  for (int p = 0; p < song.PartCount(); ++p) {
    const Part& part = *song.GetPart(static_cast<unsigned char>(p));
    // The length in ticks is sps ticks a row times len rows: sps 6 and len 32 make 192 ticks.
    std::printf("  %02X %s: sps %d, len %d (%d ticks)\n", p, Shown(part.name).c_str(), part.sps,
                part.len, part.sps * part.len);
  }
}

void PrintInsText(Song& song) {
  std::printf("instruments: %d (00 is the silent placeholder)\n", song.InsCount());
  for (int i = 0; i < song.InsCount(); ++i) {
    const Ins& ins = *song.GetIns(static_cast<unsigned char>(i));
    // ins.len holds two things, the number of steps and a loop flag, so it is masked wherever a
    // count is needed. Printing it unmasked would add the flag's bit to the count of a looping
    // instrument.
    std::printf("  %02X %s: sps %d, steps %d%s, res %d, vibs %d, vibd %d, pwms %d, pwmd %d\n", i,
                Shown(ins.name).c_str(), ins.sps, ins.len & KELVOR_STEPS_MASK,
                ins.len & KELVOR_STEPS_LOOP ? " looping" : "", ins.res, ins.vibs, ins.vibd,
                ins.pwms, ins.pwmd);
    std::printf("     adsr (time/level): %s\n",
                PairsText(ins.adsr, ins.adsrLen, "%d/%d", " ").c_str());
    std::printf("     fadsr (time/level): %s\n",
                PairsText(ins.fadsr, ins.fadsrLen, "%d/%d", " ").c_str());
    // The step count must be the masked one here too, or PairsText would read past the
    // instrument's steps. The mask is in hex in this text, while the JSON gives it in decimal, as
    // JSON has no hex numbers.
    std::printf("     steps (note/mask): %s\n",
                PairsText(ins.steps, ins.len & KELVOR_STEPS_MASK, "%d/0x%02x", " ").c_str());
  }
}

void PrintBreakPointsText(Song& song) {
  std::printf("breakpoints: %d\n", song.BreakPointCount());
  for (int b = 0; b < song.BreakPointCount(); ++b) {
    // The casts make the arguments match %lu and %lx whatever integer types the fields have. With
    // the # flag a command of 0 prints as plain 0, without 0x.
    std::printf("  tick %lu: command %#lx\n", static_cast<unsigned long>(song.breakPoints[b].pos),
                static_cast<unsigned long>(song.breakPoints[b].command));
  }
}

void PrintInfoText(Song& song, bool rows) {
  const unsigned long long pass = song.PassTicks();
  std::printf("song %s\n", Shown(song.name).c_str());
  // Seconds are samples over the sample rate: a tick of 882 samples at 44100 Hz lasts 0.02 s.
  std::printf("tick: %d samples (%s s); one pass: %llu ticks (%s s)\n", song.spspal,
              Decimal(song.spspal / kSampleRate).c_str(), pass,
              Decimal(TicksToSeconds(song, pass)).c_str());
  PrintChannelsText(song);
  PrintPartsText(song);
  PrintInsText(song);
  PrintBreakPointsText(song);
  if (rows) PrintRowsText(song);
}

// JSON arrays of records, one line per record.
void PrintJsonList(const char* key, int count, const std::function<std::string(int)>& record,
                   bool last = false) {
  // `last` drops the comma after the closing bracket, which would make the JSON invalid at the end
  // of the object. With count 0 the list closes on the same line, as "parts": [].
  std::printf("  \"%s\": [", key);
  for (int k = 0; k < count; ++k) std::printf("%s\n    %s", k ? "," : "", record(k).c_str());
  std::printf("%s]%s\n", count ? "\n  " : "", last ? "" : ",");
}

std::string ChannelJson(Song& song, int c, bool rows) {
  const Channel& channel = *song.GetChannel(static_cast<unsigned char>(c));
  std::string order;
  for (int e = 0; e < channel.len; ++e) {
    // One side of the first + must be a std::string, since two plain literals cannot be joined
    // that way; hence the explicit conversion.
    order += (e ? ", " : "") + std::string("{\"part\": ") + std::to_string(channel.order[2 * e]) +
             ", \"transp\": " + std::to_string(static_cast<int8_t>(channel.order[2 * e + 1])) + "}";
  }
  const unsigned long long ticks = song.ChannelPassTicks(static_cast<unsigned char>(c));
  // The orderLines member appears only with `rows`; the order itself is there either way, as
  // numbers.
  return "{\"index\": " + std::to_string(c) + ", \"name\": " + Quoted(channel.name) +
         ", \"order\": [" + order + "], \"loopTicks\": " + std::to_string(ticks) +
         ", \"loopSeconds\": " + Decimal(TicksToSeconds(song, ticks)) +
         (rows ? ", \"orderLines\": " + JsonStrings(OrderLines(channel)) : "") + "}";
}

std::string PartJson(Song& song, int p, bool rows) {
  const Part& part = *song.GetPart(static_cast<unsigned char>(p));
  return "{\"index\": " + std::to_string(p) + ", \"name\": " + Quoted(part.name) +
         ", \"sps\": " + std::to_string(part.sps) + ", \"len\": " + std::to_string(part.len) +
         (rows ? ", \"rowLines\": " + JsonStrings(RowLines(part)) : "") + "}";
}

std::string InsJson(Song& song, int i) {
  const Ins& ins = *song.GetIns(static_cast<unsigned char>(i));
  // Each field starts with its own comma, so it can only follow another member; index and name are
  // written first for that reason.
  const auto field = [](const char* key, int value) {
    return ", \"" + std::string(key) + "\": " + std::to_string(value);
  };
  return "{\"index\": " + std::to_string(i) + ", \"name\": " + Quoted(ins.name) +
         field("sps", ins.sps) + field("steps", ins.len & KELVOR_STEPS_MASK) +
         ", \"loop\": " + (ins.len & KELVOR_STEPS_LOOP ? "true" : "false") + field("res", ins.res) +
         field("vibs", ins.vibs) + field("vibd", ins.vibd) + field("pwms", ins.pwms) +
         field("pwmd", ins.pwmd) + ", \"adsr\": [" +
         PairsText(ins.adsr, ins.adsrLen, "[%d, %d]", ", ") + "], \"fadsr\": [" +
         PairsText(ins.fadsr, ins.fadsrLen, "[%d, %d]", ", ") + "], \"stepTable\": [" +
         PairsText(ins.steps, ins.len & KELVOR_STEPS_MASK, "[%d, %d]", ", ") + "]}";
}

std::string BreakPointJson(Song& song, int b) {
  return "{\"tick\": " + std::to_string(song.breakPoints[b].pos) +
         ", \"command\": " + std::to_string(song.breakPoints[b].command) + "}";
}

// Prints the JSON piece by piece, so the commas between members are spread over these calls. Only
// the breakpoints list is marked as last; a list added after it must take over that mark.
void PrintInfoJson(Song& song, bool rows) {
  const unsigned long long pass = song.PassTicks();
  std::printf("{\n  \"name\": %s,\n", Quoted(song.name).c_str());
  std::printf("  \"tickSamples\": %d,\n  \"passTicks\": %llu,\n  \"passSeconds\": %s,\n",
              song.spspal, pass, Decimal(TicksToSeconds(song, pass)).c_str());
  PrintJsonList("channels", song.ChannelCount(), [&](int c) { return ChannelJson(song, c, rows); });
  PrintJsonList("parts", song.PartCount(), [&](int p) { return PartJson(song, p, rows); });
  PrintJsonList("instruments", song.InsCount(), [&](int i) { return InsJson(song, i); });
  PrintJsonList(
      "breakpoints", song.BreakPointCount(), [&](int b) { return BreakPointJson(song, b); }, true);
  std::printf("}\n");
}

}  // namespace

// The load comes first, so that a song that cannot be loaded leaves no half-written summary on
// standard output.
int RunInfo(const InfoOptions& options) {
  Song song;
  LoadSong(song, options.song);
  options.json ? PrintInfoJson(song, options.rows) : PrintInfoText(song, options.rows);
  // printf only fills a buffer, so a full disk may not show until the flush. Without this check
  // the command would return 0 for output that never arrived.
  if (std::fflush(stdout) != 0) throw Failure("standard output", SystemError("cannot write"));
  return 0;
}

}  // namespace tool
