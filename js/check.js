// Argument checks shared by the song and its records: a value of the wrong
// type is a TypeError, a number outside what the library takes a RangeError,
// so that no bad call reaches the module as a silent wrap or truncation.

export const UINT32_MAX = 0xffffffff;

function describe(value) {
  if (value === null || value === undefined) return String(value);
  if (Array.isArray(value)) return 'an array';
  return typeof value === 'object' ? `a ${value.constructor?.name ?? 'object'}` : `${typeof value} ${String(value)}`;
}

// An integer from min to max inclusive.
export function integer(value, what, min, max) {
  if (typeof value !== 'number') throw new TypeError(`${what} must be a number, not ${describe(value)}`);
  if (!Number.isInteger(value) || value < min || value > max) {
    throw new RangeError(`${what} must be an integer from ${min} to ${max}, not ${value}`);
  }
  return value;
}

export const byte = (value, what) => integer(value, what, 0, 255);

// An index below count.
export function index(value, count, what) {
  if (count === 0) {
    integer(value, what, 0, Number.MAX_SAFE_INTEGER);
    throw new RangeError(`${what} ${value} is out of range: there are none`);
  }
  return integer(value, what, 0, count - 1);
}

export function boolean(value, what) {
  if (typeof value !== 'boolean') throw new TypeError(`${what} must be true or false, not ${describe(value)}`);
  return value;
}

export function fn(value, what) {
  if (value !== null && typeof value !== 'function') {
    throw new TypeError(`${what} must be a function or null, not ${describe(value)}`);
  }
  return value;
}

// An object holding the named fields (as {note, ins, eff}).
export function fields(value, names, what) {
  if (value === null || typeof value !== 'object') {
    throw new TypeError(`${what} must be an object with ${names.join(', ')}, not ${describe(value)}`);
  }
  for (const name of names) {
    if (!(name in value)) throw new TypeError(`${what} lacks ${name}`);
  }
  return value;
}

// A list of records to replace a record list with, at most capacity long.
export function list(value, min, capacity, what) {
  if (!value || typeof value[Symbol.iterator] !== 'function' || typeof value === 'string') {
    throw new TypeError(`${what} must be an array, not ${describe(value)}`);
  }
  const entries = [...value];
  if (entries.length < min || entries.length > capacity) {
    throw new RangeError(`${what} must hold ${min} to ${capacity} entries, not ${entries.length}`);
  }
  return entries;
}

// File bytes as the module takes them.
export function bytes(value, what) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  // A path is the likeliest string here, and the package reads no files; a
  // fetch's Response or a File holds its bytes behind a promise.
  let hint = '';
  if (typeof value === 'string') hint = ': read the file first, as with await readFile(path)';
  if (typeof value?.arrayBuffer === 'function') hint = ': pass its bytes, as await response.arrayBuffer() gives them';
  throw new TypeError(`${what} must be a Uint8Array or an ArrayBuffer, not ${describe(value)}${hint}`);
}

// An options object, as save({ binary: true }) takes: anything else (a bare
// true) would be read as no options and do the default without a word.
export function options(value, example) {
  if (value !== undefined && (value === null || typeof value !== 'object' || Array.isArray(value))) {
    throw new TypeError(`options must be an object such as ${example}, not ${describe(value)}`);
  }
  return value ?? {};
}
