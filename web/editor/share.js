// Links that carry a song: its binary form, compressed (deflate) with the
// browser's CompressionStream, base64url, in the URL fragment, which browsers
// never send to the server.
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

// The song a fragment carries, or null when it carries none; throws when it
// is not one this page made.
export async function linkedSong(hash) {
  if (!hash.startsWith(LINK_PREFIX)) return null;
  try {
    return await through(fromBase64url(hash.slice(LINK_PREFIX.length)), new DecompressionStream(FORMAT));
  } catch {
    throw new Error('The link does not hold a whole song: it may have been cut short.');
  }
}
