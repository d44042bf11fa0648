// The npm package's module: pack through callbacks, with progress, gives the native program's
// container; list, verify and extract read it back; a damaged container is reported as damaged.
// Usage: node api.mjs PACKAGE_DIR NATIVE_PACK WORKDIR
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { fakePe } from './fake_pe.mjs';

const [packageDir, nativePack, work] = process.argv.slice(2).map((p) => path.resolve(p));
const sfx = await import(pathToFileURL(path.join(packageDir, 'lib/index.mjs')));
let failures = 0;
const check = (name, ok, detail = '') => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : `: ${detail}`}`);
  if (!ok) failures++;
};
const same = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(path.join(work, 'in'), { recursive: true });
const file = (name, data, stamp) => {
  const p = path.join(work, 'in', name);
  fs.writeFileSync(p, data);
  fs.utimesSync(p, stamp, stamp);
  return p;
};
const readme = file('Readme.txt', 'line of text that compresses, '.repeat(3000), 1700000000);
const noise = file('noise.bin', Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 7919) % 251 ^ (i >> 3))), 1700000100);
const program = file('起動.exe', fakePe(0x14C, fs.readFileSync(process.execPath).subarray(0, 300000)), 1700000200);
const program64 = file('起動64.exe', fakePe(0x8664, fs.readFileSync(process.execPath).subarray(0, 300000)), 1700000200);
const native = (args) => spawnSync(nativePack, args, { cwd: work, env: { ...process.env, LC_ALL: 'C.UTF-8' } });

// Each target and both ways of storing: callbacks in, a file out, against the native program.
for (const [target, flag] of [['windows', '--windows'], ['windows64', '--windows64']]) {
  for (const store of [false, true]) {
    const name = `${target}${store ? '-stored' : ''}`;
    const out = path.join(work, `${name}.exe`);
    const exe = target === 'windows64' ? program64 : program;
    const inputs = [readme, noise, exe].map((p) => sfx.fileInput(p));
    const seen = [];
    const result = await sfx.pack(inputs, {
      target, store, codePage: 932, output: sfx.fileOutput(out), onProgress: (p) => seen.push(p),
    });
    inputs.forEach((input) => input.close());
    const nativeArgs = ['-q', flag, '--codepage=932', ...(store ? ['--store'] : []), '-o', `${name}.native.exe`, readme, noise, exe];
    const nat = native(nativeArgs);
    check(`${name}: packs`, result.ok && nat.status === 0, result.stderr + nat.stderr);
    check(`${name}: the native program's bytes`, result.ok && same(fs.readFileSync(out), fs.readFileSync(path.join(work, `${name}.native.exe`))));
    const last = seen[seen.length - 1];
    const total = [readme, noise, exe].reduce((n, p) => n + fs.statSync(p).size, 0);
    check(`${name}: progress climbs to the total`, seen.length >= 3 && last.done === total && last.total === total &&
      seen.every((p, i) => i === 0 || p.done >= seen[i - 1].done), JSON.stringify(seen.slice(-3)));
  }
}

// Bytes in, kept in memory; the icon and version strings as the command line takes them.
const icon = fs.readFileSync(new URL('../../resources/icon/stub-256.png', import.meta.url));
fs.writeFileSync(path.join(work, 'icon.png'), icon);
const members = [
  { name: 'Readme.txt', data: fs.readFileSync(readme), mtime: 1700000000 },
  { name: '起動.exe', data: fs.readFileSync(program), mtime: 1700000200 },
];
const branded = await sfx.pack(members, {
  target: 'windows', codePage: 932, icon: { name: 'icon.png', data: icon, mtime: 0 },
  versionStrings: { ProductName: 'テスト', CompanyName: 'sfxrun' },
});
native(['-q', '--windows', '--codepage=932', '--icon=icon.png', '--version-string=ProductName=テスト',
  '--version-string=CompanyName=sfxrun', '-o', 'branded.native.exe', readme, program]);
check('branded: the native program\'s bytes', branded.ok && same(branded.output.bytes(), fs.readFileSync(path.join(work, 'branded.native.exe'))), branded.stderr);

// Read back: listed, verified, extracted whole.
const container = { name: 'branded.exe', data: branded.output.bytes() };
const listed = await sfx.list(container, { codePage: 932 });
const nativeList = native(['list', '--codepage=932', 'branded.native.exe']).stdout.toString();
check('list: the native listing', listed.ok && listed.stdout === nativeList, listed.stdout + listed.stderr);
const verified = await sfx.verify(container, { codePage: 932 });
check('verify: runs', verified.ok && /the launcher will run it: 2 members/.test(verified.stdout), verified.stdout + verified.stderr);
const extracted = await sfx.extract(container, { codePage: 932 });
check('extract: every member whole, with its stamp', extracted.ok && extracted.files.length === 2 &&
  same(extracted.files.find((f) => f.name === '起動.exe').data, members[1].data) &&
  extracted.files.find((f) => f.name === 'Readme.txt').mtime === 1700000000, JSON.stringify(extracted.files.map((f) => [f.name, f.mtime])));

// A damaged container (a directory entry pointing past the end) is reported as such.
const damaged = Buffer.from(container.data);
damaged.writeInt32LE(0x7ffffff0, damaged.length - 264 - 536 + 520);
const bad = await sfx.verify({ name: 'damaged.exe', data: damaged });
check('verify: a damaged container fails', !bad.ok && bad.status === 1 && bad.stderr.includes('damaged.exe'), bad.stdout + bad.stderr);

// The builder's own refusals come back as its messages and statuses.
const refused = await sfx.pack([{ name: 'x.txt', data: new Uint8Array(1) }, { name: 'x.txt', data: new Uint8Array(1) }],
  { target: 'windows' });
check('pack: two members of one name are refused', refused.status === 1 && /would both be stored as 'x\.txt'/.test(refused.stderr), refused.stderr);

console.log(`${failures} failure(s)`);
process.exitCode = failures === 0 ? 0 : 1;
