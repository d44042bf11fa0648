// The npm command's Windows paths: a table of host paths and command lines through path.win32 (on
// any host), the option lists checked against the command's own help, and one command line with
// backslashes run through the module against the native program's container.
// Usage: node host_paths.mjs NATIVE_PACK [PACKAGE_DIR WORKDIR]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const here = path.dirname(new URL(import.meta.url).pathname);
const { wasiPath, wasiArguments, PATH_OPTIONS, TEXT_OPTIONS } = await import(
  pathToFileURL(path.join(here, '../../web/lib/host-paths.mjs')));
const [nativePack, packageDir, work] = process.argv.slice(2).map((p) => p && path.resolve(p));
let failures = 0;
const check = (name, ok, detail = '') => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || !detail ? '' : `: ${detail}`}`);
  if (!ok) failures++;
};

// [host path, the module's path under Windows]; POSIX hosts pass every one unchanged.
const paths = [
  ['C:\\dir\\app.exe', 'C:/dir/app.exe'],
  ['c:/dir\\sub/app.exe', 'c:/dir/sub/app.exe'],
  ['dir\\file.txt', 'dir/file.txt'],
  ['..\\up\\file.txt', '../up/file.txt'],
  ['\\root\\of\\drive.txt', '/root/of/drive.txt'],
  ['\\\\server\\share\\x\\app.exe', '//server/share/x/app.exe'],
  ['\\\\?\\C:\\long\\app.exe', 'C:/long/app.exe'],
  ['\\\\?\\UNC\\server\\share\\app.exe', '//server/share/app.exe'],
  ['plain.exe', 'plain.exe'],
];
for (const [host, module] of paths) {
  check(`win32 ${host}`, wasiPath(host, path.win32) === module, wasiPath(host, path.win32));
  check(`posix ${host}`, wasiPath(host, path.posix) === host);
}
// Drive-relative: resolved against that drive's current folder, whatever the host says it is.
for (const host of ['D:file.exe', 'D:sub\\file.exe', 'D:']) {
  const module = wasiPath(host, path.win32);
  check(`win32 ${host} made absolute`, /^D:\//.test(module) && !module.includes('\\') &&
        module.endsWith(host.slice(2).replace(/\\/g, '/')), module);
}

// [command line, the module's under Windows]: operands and file options mapped, text left alone.
const lines = [
  [['--windows', '-o', 'C:\\out\\s.exe', 'in\\a.txt', 'C:\\b\\app.exe'],
   ['--windows', '-o', 'C:/out/s.exe', 'in/a.txt', 'C:/b/app.exe']],
  [['--output=C:\\o.exe', '--icon', 'art\\i.ico', '--stub=s\\x.exe', 'a\\p.exe'],
   ['--output=C:/o.exe', '--icon', 'art/i.ico', '--stub=s/x.exe', 'a/p.exe']],
  [['--version-string', 'LegalCopyright=(c) A\\B', '--version-string=Comments=x\\y', '--program', 'app.exe',
    '--codepage', '932', '--file-version', '1.2.3.4', 'a\\p.exe'],
   ['--version-string', 'LegalCopyright=(c) A\\B', '--version-string=Comments=x\\y', '--program', 'app.exe',
    '--codepage', '932', '--file-version', '1.2.3.4', 'a/p.exe']],
  [['-o', '-odd\\name.exe', '--', '-x\\y.exe'], ['-o', '-odd/name.exe', '--', '-x/y.exe']],
  [['extract', '--codepage', '932', '-f', 'C:\\c.exe', 'D:\\out'], ['extract', '--codepage', '932', '-f', 'C:/c.exe', 'D:/out']],
  [['-o=a\\b', 'x\\y'], ['-o=a\\b', 'x/y']],
];
for (const [args, module] of lines) {
  const got = wasiArguments(args, path.win32);
  check(`win32 ${args.join(' ')}`, JSON.stringify(got) === JSON.stringify(module), JSON.stringify(got));
  check(`posix ${args.join(' ')}`, JSON.stringify(wasiArguments(args, path.posix)) === JSON.stringify(args));
}

// Every option the command's help shows with a value is in exactly one of the two lists, so an
// option added later is not passed through unmapped by mistake.
const valued = new Set();
for (const topic of ['pack', 'list', 'extract', 'verify']) {
  const help = spawnSync(nativePack, ['help', topic], { encoding: 'utf8' }).stdout;
  for (const line of help.split('\n')) {
    const head = /^ {2}(-.*?)(?: {2,}|$)/.exec(line);
    if (!head) continue;
    const entries = head[1].split(', ');
    if (!/ \S/.test(entries[entries.length - 1])) continue;
    for (const entry of entries) valued.add(entry.split(' ')[0]);
  }
}
const listed = [...PATH_OPTIONS, ...TEXT_OPTIONS];
check('the help names options with values', valued.size > 0);
for (const name of valued) check(`${name} is listed`, listed.filter((n) => n === name).length === 1);
for (const name of listed) check(`${name} is in the help`, valued.has(name));

// A command line with backslashes, mapped as on Windows, packs what the native program packs from
// the same files named with '/' (relative paths work on this host once mapped).
if (packageDir && fs.existsSync(path.join(packageDir, 'sfxrun-pack.wasm'))) {
  const { compile, run } = await import(pathToFileURL(path.join(packageDir, 'lib/sfxrun.mjs')));
  const { nodeHost } = await import(pathToFileURL(path.join(packageDir, 'lib/node-host.mjs')));
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(path.join(work, 'in', 'sub'), { recursive: true });
  fs.mkdirSync(path.join(work, 'out'));
  fs.writeFileSync(path.join(work, 'in', 'sub', 'a.txt'), 'text\n');
  fs.writeFileSync(path.join(work, 'in', 'app.exe'), 'MZ not a real program');
  for (const f of ['sub/a.txt', 'app.exe']) fs.utimesSync(path.join(work, 'in', f), 1700000000, 1700000000);
  process.chdir(work);
  const module = await compile(fs.readFileSync(path.join(packageDir, 'sfxrun-pack.wasm')));
  const status = run(module, wasiArguments(['-q', '--windows', '-o', 'out\\npm.exe', 'in\\sub', 'in\\app.exe'],
                                           path.win32), nodeHost, { stdout: () => {}, stderr: () => {} });
  const native = spawnSync(nativePack, ['-q', '--windows', '-o', 'native.exe', 'in/sub', 'in/app.exe']);
  check('backslash paths pack', status === 0 && native.status === 0, `status ${status}, native ${native.status}`);
  check('backslash paths: the native container',
        status === 0 && Buffer.compare(fs.readFileSync('out/npm.exe'), fs.readFileSync('native.exe')) === 0);
}
console.log(`${failures} failure(s)`);
process.exitCode = failures === 0 ? 0 : 1;
