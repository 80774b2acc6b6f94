// Links that carry a song: its binary form, compressed (deflate) with the
// browser's CompressionStream, base64url, in the URL fragment, which browsers
// never send to the server.
import { MAX_SONG_BYTES } from '../files.js';

export const LINK_PREFIX = '#song=';
// Longest link made, in characters. Browsers take far longer addresses, but
// the programs a link is passed through (mail, chat, address bars that show
// it) are not all so generous; 32768 leaves room and holds songs of about 24 KB
// after compression.
export const LINK_LIMIT = 32768;

const FORMAT = 'deflate-raw';

async function through(bytes, transform) {
  const stream = new Blob([bytes]).stream().pipeThrough(transform);
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

function base64url(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64url(text) {
  const plain = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(plain, (ch) => ch.charCodeAt(0));
}

// The link to `page` (an address without fragment) that opens `bytes`;
// throws when it would be longer than LINK_LIMIT.
export async function songLink(page, bytes) {
  const link = page + LINK_PREFIX + base64url(await through(bytes, new CompressionStream(FORMAT)));
  if (link.length > LINK_LIMIT) {
    throw new Error(`This song is too long for a link (${link.length} characters, at most ${LINK_LIMIT}): `
      + 'download it instead.');
  }
  return link;
}

// At most `limit` bytes inflated, else null: anyone can write a link, and a
// few megabytes of one can inflate to more than the browser can hold.
async function inflate(bytes, limit) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream(FORMAT)).getReader();
  const chunks = [];
  let size = 0;
  for (let read = await reader.read(); !read.done; read = await reader.read()) {
    size += read.value.length;
    if (size > limit) {
      await reader.cancel();
      return null;
    }
    chunks.push(read.value);
  }
  const whole = new Uint8Array(size);
  chunks.reduce((offset, chunk) => (whole.set(chunk, offset), offset + chunk.length), 0);
  return whole;
}

// The song a fragment carries, or null when it carries none; throws when it
// is not one this page made.
export async function linkedSong(hash) {
  if (!hash.startsWith(LINK_PREFIX)) return null;
  let song;
  try {
    song = await inflate(fromBase64url(hash.slice(LINK_PREFIX.length)), MAX_SONG_BYTES);
  } catch {
    throw new Error('The link does not hold a whole song: it may have been cut short.');
  }
  if (!song) throw new Error(`The link holds more than the ${MAX_SONG_BYTES / 2 ** 20} MB a song file may have: it is not a song.`);
  return song;
}
