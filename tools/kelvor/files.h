// Song files in and out, with the library's reasons folded into one line
// naming the file, and the checks that keep an output off what must not be
// written over.
#ifndef KELVOR_TOOL_FILES_H
#define KELVOR_TOOL_FILES_H

#include <string>

#include "kelvor.h"

namespace tool {

// ".wav" of "a/B.WAV"; "" when the last name has none (or is a dot file).
std::string LowerCaseExtension(const std::string& path);

// True when `path` names a regular file, or a link to one.
bool IsRegularFile(const std::string& path);

// Throws Failure (exit status 2) when `output` is the file `input` (same
// device and inode, whatever the spelling); an empty input or output, or
// "-" for either, never is.
void RefuseToReplaceInput(const std::string& input, const std::string& output);

// The name a song read from `path` goes by in messages: "standard input"
// for "-".
std::string SongName(const std::string& path);

// The whole of the song file at `path` ("-": standard input), read once.
// Throws Failure naming it when it cannot be opened or read, or is a folder.
std::string ReadSongFile(const std::string& path);

// Throws Failure (exit status 2) when `output` is a song file (either form)
// and `force` is false: audio is never written over a song by mistake.
void RefuseToWriteAudioOverSong(const std::string& output, bool force);

// Throws Failure (exit status 2) when `out` is an existing song file to be
// replaced and `force` is false: song files are edited by hand.
void RefuseToReplaceSong(const std::string& out, bool force);

// Throws Failure (exit status 2) when `out` has an audio file's extension
// (".wav") and `force` is false: a song file by that name is a mistake for
// render's output far more often than it is meant.
void RefuseSongUnderAudioName(const std::string& out, bool force);

// Throws Failure (exit status 2) unless `mix` is a regular file or a new
// name: stems are named after it, beside it (a device has no such place).
void RefuseStemsBeside(const std::string& mix);

// True when a song file's bytes are in the binary form (magic "KLVD").
bool IsBinarySong(const std::string& bytes);

// Fill the song from a song file's bytes (read from `path`), or from the file;
// a failure is one Failure naming the file, with the library's reason in
// plain words. Save likewise, its failure naming the file.
void LoadSongBytes(Song& song, const std::string& path, const std::string& bytes);
void LoadSong(Song& song, const std::string& path);
void SaveSong(Song& song, const std::string& path, bool binary);

}  // namespace tool

#endif  // KELVOR_TOOL_FILES_H
