// The machine code that headless Chromium runs for the module's sample
// loops, against the native build's: the module renders a song in calls of
// 128 samples until the engine has optimized its hot functions, the engine
// writes its code to a jitdump file (--perf-prof), and each loop of the
// optimized code that narrows the filter's history to float (cvtpd2ps) is
// counted by instruction, as are the native build's one-channel loops
// (RenderOne<form, stem>, objdump of the shared library). Needs objdump.
//   node wasm-code.mjs NATIVE_LIBRARY WEB_BUILD_DIR [DISASSEMBLY_DIR]
// With DISASSEMBLY_DIR, each optimized function's disassembly is written
// there. The engine's loops cover two samples an iteration, as the native
// ones do; its count includes the slow path of the history's range check,
// which it places inside the loop (native code keeps it out of line), and
// which is given apart.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { serveSite } from '../../tests/web/server.mjs';

// The tests' browser driver, launched here with the engine's own flags.
const { chromium } = createRequire(new URL('../../tests/web/package.json', import.meta.url))('playwright-core');

const [nativeLibrary, webBuild, disassemblyDir] = process.argv.slice(2).map((path) => resolve(path));
const work = mkdtempSync(join(tmpdir(), 'kelvor-wasm-code-'));

// The renderer writes jit-PID.dump into the directory it starts in. The
// dump is buffered: compiling the module again (every function at once,
// without lazy compilation) writes enough to flush what came before.
const server = await serveSite(webBuild, { isolated: true });
process.chdir(work);
const browser = await chromium.launch({
  executablePath: process.env.KELVOR_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--js-flags=--perf-prof --no-wasm-lazy-compilation', '--disable-background-networking',
         '--disable-component-update', '--no-first-run'],
});
const page = await browser.newPage();
await page.goto(`${server.url}site/index.html`);
await page.evaluate(async () => {
  const { loadKelvor } = await import('/site/kelvor/browser.js');
  const kelvor = await loadKelvor();
  const song = kelvor.defaultSong();
  const buffer = new Float32Array(128);
  for (let call = 0; call < 100000; ++call) song.renderInto(buffer);
  const bytes = await (await fetch('/site/kelvor/kelvor.wasm')).arrayBuffer();
  for (let k = 0; k < 6; ++k) await WebAssembly.compile(bytes);
});
await browser.close();
await server.close();

// jitdump: a 40-byte header, then records of {id, size, timestamp}; a code
// load (id 0) goes on with pid, tid, vma, address, size, index, the name
// and the code.
function optimizedCode(dump) {
  const view = new DataView(dump.buffer, dump.byteOffset, dump.byteLength);
  const functions = new Map();
  for (let at = view.getUint32(8, true); at + 16 <= dump.length;) {
    const id = view.getUint32(at, true);
    const size = view.getUint32(at + 4, true);
    if (size === 0 || at + size > dump.length) break;
    if (id === 0) {
      const codeSize = Number(view.getBigUint64(at + 40, true));
      const nameEnd = dump.indexOf(0, at + 56);
      const name = dump.subarray(at + 56, nameEnd).toString('utf8');
      if (/-turbofan$/.test(name) && !functions.has(name)) {
        functions.set(name, dump.subarray(nameEnd + 1, nameEnd + 1 + codeSize));
      }
    }
    at += size;
  }
  return functions;
}

// [{address, text}] from objdump's lines (address, bytes and instruction
// apart by tabs; the bytes of a long instruction go on in lines of their own).
function instructions(listing) {
  const out = [];
  for (const line of listing.split('\n')) {
    const fields = line.split('\t');
    const address = /^\s*([0-9a-f]+):$/.exec(fields[0]);
    const text = (fields.length === 2 ? fields[1] : fields[2] ?? '').trim();
    if (address && text && !/^\(bad\)/.test(text) && !/^[0-9a-f]{2}( [0-9a-f]{2})*$/.test(text)) {
      out.push({ address: parseInt(address[1], 16), text });
    }
  }
  return out;
}

// Sample loops: the stretch from a backward jump's target to the jump, of
// at most 300 instructions (what encloses them is the block and tick code).
// `slowPath` counts the instructions skipped by a forward jump over a block
// that tests a value against itself (the NaN test of the range check's slow
// path).
function loops(code) {
  const index = new Map(code.map((ins, i) => [ins.address, i]));
  const found = [];
  code.forEach((ins, end) => {
    const m = /^j\w+\s+(?:0x)?([0-9a-f]+)/.exec(ins.text);
    if (!m) return;
    const start = index.get(parseInt(m[1], 16));
    if (start === undefined || start > end || end - start >= 300) return;
    found.push({ start, end });
  });
  return found.map(({ start, end }) => {
    const body = code.slice(start, end + 1);
    let slowPath = 0;
    body.forEach((ins, i) => {
      const m = /^j(?:ae|nb|nc)\s+(?:0x)?([0-9a-f]+)/.exec(ins.text);
      if (!m) return;
      const target = body.findIndex((other) => other.address === parseInt(m[1], 16));
      if (target <= i) return;
      const skipped = body.slice(i + 1, target);
      if (skipped.some((other) => /ucomisd\s+(xmm\d+),\s*\1$/.test(other.text))) slowPath += skipped.length;
    });
    const count = (pattern) => body.filter((other) => pattern.test(other.text)).length;
    return { size: body.length, slowPath, narrowings: count(/cvtpd2ps/), loads: count(/^v?mov\w*\s+\w+,\s*\w+ PTR \[/),
             stack: count(/\[(rbp|rsp)[+-]/) };
  });
}

const describe = (l) => `${String(l.size).padStart(4)} instructions` +
  `${l.slowPath ? ` (${l.size - l.slowPath} without the slow path)` : ''}, ${l.narrowings} narrowings, ` +
  `${l.loads} loads, ${l.stack} stack accesses`;

const dumps = readdirSync(work).filter((f) => /^jit-\d+\.dump$/.test(f));
console.log('Chromium, optimized code of the module (one-channel loops narrow once a sample):');
for (const dump of dumps) {
  for (const [name, bytes] of optimizedCode(readFileSync(join(work, dump)))) {
    const binary = join(work, 'code.bin');
    writeFileSync(binary, bytes);
    const listing = execFileSync('objdump', ['-D', '-M', 'intel', '-b', 'binary', '-mi386:x86-64', binary],
                                 { encoding: 'utf8', maxBuffer: 1 << 28 });
    if (disassemblyDir) writeFileSync(join(disassemblyDir, `${name.replace(/[^\w.-]+/g, '_').slice(0, 80)}.s`), listing);
    const sampleLoops = loops(instructions(listing)).filter((l) => l.narrowings > 0);
    if (sampleLoops.length === 0) continue;
    console.log(`  ${name.replace(/^JS:/, '')} (${bytes.length} bytes)`);
    for (const l of sampleLoops) console.log(`    ${describe(l)}`);
  }
}

console.log('native, the one-channel loops:');
const listing = execFileSync('objdump', ['-d', '-C', '-M', 'intel', '--no-show-raw-insn', nativeLibrary],
                             { encoding: 'utf8', maxBuffer: 1 << 28 });
for (const part of listing.split(/\n(?=[0-9a-f]+ <)/)) {
  const m = /^[0-9a-f]+ <[^>]*RenderOne<(\d+), (true|false)>/.exec(part);
  if (!m) continue;
  const sampleLoops = loops(instructions(part)).filter((l) => l.narrowings > 0);
  console.log(`  form ${m[1]}${m[2] === 'true' ? ' with its stem' : ''}: ${sampleLoops.map(describe).join('; ')}`);
}
rmSync(work, { recursive: true, force: true });
