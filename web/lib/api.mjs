// The JavaScript API over sfxrun-pack.wasm: pack, list, verify and extract, each one run of the
// builder's command line over files that are the caller's callbacks. Members are read as the
// builder asks for them and the container is handed out as it is written, so neither is held in
// the module's memory longer than the builder itself holds it. Works in Node and in a browser's
// Web Worker alike (the callbacks are synchronous: fs.readSync in Node, FileReaderSync in a Worker).
import { compile, hostError, run } from './sfxrun.mjs';

const decoder = new TextDecoder();
const encoder = new TextEncoder();
const text = (bytes) => decoder.decode(bytes);

// Names of the virtual files: inputs under /in/<n>/ (so that two members of one name reach the
// builder, which refuses them), the icon under /icon/, everything written under /out/.
const IN = '/in/';
const OUT = '/out/';

// Output kept in JavaScript memory as chunks: the default when the caller gives no sink.
export function chunkSink() {
  let chunks = [];
  let size = 0;
  return {
    write(bytes) {
      chunks.push(bytes.slice());
      size += bytes.length;
    },
    truncate(to) {
      while (size > to) {
        const last = chunks.pop();
        size -= last.length;
        if (size < to) {
          chunks.push(last.subarray(0, to - size));
          size = to;
        }
      }
    },
    get size() {
      return size;
    },
    bytes() {
      const all = new Uint8Array(size);
      let at = 0;
      for (const chunk of chunks) {
        all.set(chunk, at);
        at += chunk.length;
      }
      return all;
    },
    chunks: () => chunks,
  };
}

// An input from bytes in memory.
export function bytesInput(name, data, mtime = 0) {
  return { name, size: data.length, mtime, read: (position, length) => data.subarray(position, position + length) };
}

function member(file, path) {
  if (typeof file.name !== 'string' || file.name === '' || file.name.includes('/')) {
    throw new TypeError(`a member needs a plain file name, not ${JSON.stringify(file.name)}`);
  }
  const input = file.data !== undefined ? bytesInput(file.name, file.data, file.mtime) : file;
  return { path, input, size: Number(input.size), mtime: Math.floor(Number(input.mtime || 0)) };
}

// A host that serves the given inputs and sends what the builder creates to sinks.
class VirtualHost {
  constructor(inputs, makeSink, onProgress) {
    this.inputs = new Map(inputs.map((m) => [m.path, m]));
    this.makeSink = makeSink;
    this.onProgress = onProgress;
    this.pending = new Map();   // temporary name -> sink
    this.done = [];             // { name, mtime, sink }
    this.folders = new Set([OUT]);
  }
  stat(bytes) {
    const path = text(bytes);
    const input = this.inputs.get(path);
    if (input) return { size: input.size, mtime: input.mtime, ino: [...this.inputs.keys()].indexOf(path) + 1, kind: 'file', mode: 0o644 };
    if (this.folders.has(path.endsWith('/') ? path : path + '/')) return { size: 0, mtime: 0, kind: 'folder', mode: 0o755 };
    throw hostError('ENOENT');
  }
  list() {
    throw hostError('ENOTDIR');
  }
  openRead(bytes) {
    const input = this.inputs.get(text(bytes));
    if (!input) throw hostError('ENOENT');
    return { input, size: input.size };
  }
  read(file, position, target) {
    const length = Math.min(target.length, file.size - position);
    if (length <= 0) return 0;
    const data = file.input.input.read(position, length);
    if (!data || data.length !== length) throw hostError('EIO', `${file.input.input.name}: short read`);
    target.set(data);
    return length;
  }
  passed(file, position) {
    if (this.onProgress) this.onProgress(file.input, position);
  }
  close() {}
  create(bytes) {
    const path = text(bytes);
    const folder = path.slice(0, path.lastIndexOf('/') + 1);
    if (!this.folders.has(folder)) throw hostError(folder.startsWith(OUT) ? 'ENOENT' : 'EROFS');
    if (this.pending.has(path)) throw hostError('EEXIST');
    const sink = this.makeSink(path);
    const file = { path, sink, canCut: typeof sink.truncate === 'function', stamp: null };
    this.pending.set(path, file);
    return file;
  }
  write(file, data) {
    file.sink.write(data);
  }
  truncate(file, size) {
    file.sink.truncate(size);
  }
  finish(file, stamp) {
    file.stamp = stamp;
  }
  rename(from, to) {
    const file = this.pending.get(text(from));
    if (!file) throw hostError('ENOENT');
    this.pending.delete(file.path);
    const path = text(to);
    if (file.sink.close) file.sink.close();
    this.done.push({ name: path.slice(path.lastIndexOf('/') + 1), mtime: file.stamp, sink: file.sink });
  }
  unlink(bytes) {
    const file = this.pending.get(text(bytes));
    if (!file) throw hostError('ENOENT');
    this.pending.delete(file.path);
    if (file.sink.abort) file.sink.abort();
  }
  mkdir(bytes) {
    const path = text(bytes);
    if (!path.startsWith(OUT)) throw hostError('EROFS');
    this.folders.add(path.endsWith('/') ? path : path + '/');
  }
}

function collector() {
  const parts = { stdout: [], stderr: [] };
  return {
    io: { stdout: (b) => parts.stdout.push(b), stderr: (b) => parts.stderr.push(b) },
    text: (which) => parts[which].map((b) => text(b)).join(''),
  };
}

// The module, compiled once: from bytes, a Response, or a URL to fetch.
let compiled = null;
export async function load(source) {
  if (compiled) return compiled;
  let bytes = source;
  if (typeof source === 'string' || source instanceof URL) bytes = await fetch(source);
  if (typeof Response !== 'undefined' && bytes instanceof Response) bytes = await bytes.arrayBuffer();
  compiled = await compile(bytes);
  return compiled;
}

function needModule() {
  if (!compiled) throw new Error('sfxrun-pack: call load() first');
  return compiled;
}

function runWith(args, host, env) {
  const out = collector();
  const status = run(needModule(), args, host, { ...out.io, env });
  return { status, ok: status === 0, stdout: out.text('stdout'), stderr: out.text('stderr') };
}

// The command-line options of pack from the API's options.
function packArguments(options, outputPath, iconPath) {
  const args = ['pack', '-o', outputPath];
  const target = options.target || 'auto';
  if (target === 'windows' || target === 'win32') args.push('--windows');
  else if (target === 'windows64' || target === 'win64') args.push('--windows64');
  else if (target !== 'auto' && target !== 'posix') throw new TypeError(`unknown target ${JSON.stringify(target)}`);
  if (options.store) args.push('--store');
  if (options.codePage) args.push(`--codepage=${options.codePage}`);
  if (options.program) args.push(`--program=${options.program}`);
  if (iconPath) args.push(`--icon=${iconPath}`);
  for (const [key, value] of Object.entries(options.versionStrings || {})) args.push(`--version-string=${key}=${value}`);
  if (options.fileVersion) args.push(`--file-version=${options.fileVersion}`);
  if (options.productVersion) args.push(`--product-version=${options.productVersion}`);
  for (const extra of options.extraArguments || []) args.push(extra);
  args.push('-q', '--');
  return args;
}

// pack(members, options): members [{ name, size, mtime (seconds), read(position, length) } or
// { name, data: Uint8Array, mtime }], the program last unless options.program names it.
// options: target ('auto' | 'windows' | 'windows64' | 'posix'), store, codePage, program, icon
// (a member-like input of a PNG or ICO), versionStrings {Key: value}, outputName, output (a sink
// { write(bytes), truncate?(size), close?(), abort?() }; default: kept in memory), onProgress
// ({ done, total, member }).
// Returns { status, ok, stdout, stderr, output } (output: the sink; bytes() on the default one).
export function pack(members, options = {}) {
  const inputs = members.map((m, i) => member(m, `${IN}${i}/${m.name}`));
  let iconPath = null;
  if (options.icon) {
    const icon = member(options.icon, `/icon/${options.icon.name}`);
    inputs.push(icon);
    iconPath = icon.path;
  }
  const total = inputs.reduce((n, m) => n + (m.path === iconPath ? 0 : m.size), 0);
  const order = inputs.filter((m) => m.path !== iconPath);
  let finished = 0;
  let current = null;
  const report = (input, position) => {
    if (!options.onProgress) return;
    if (current !== input) {
      if (current) finished += current.size;
      current = input;
    }
    options.onProgress({ done: Math.min(total, finished + position), total, member: input.input.name });
  };
  const output = options.output || chunkSink();
  const host = new VirtualHost(inputs, () => output, report);
  const outputPath = `${OUT}${options.outputName || 'setup.exe'}`;
  const result = runWith([...packArguments(options, outputPath, iconPath), ...order.map((m) => m.path)], host, options.env);
  if (result.ok && options.onProgress) options.onProgress({ done: total, total, member: null });
  return { ...result, output: result.ok ? output : null };
}

function containerInput(container) {
  const input = container.data !== undefined || container instanceof Uint8Array
    ? bytesInput(container.name || 'container.exe', container.data || container, container.mtime)
    : container;
  return member(input, `${IN}0/${input.name}`);
}

function inspect(command, container, options, extra = []) {
  const input = containerInput(container);
  const args = [command];
  if (options.codePage) args.push(`--codepage=${options.codePage}`);
  const files = [];
  const host = new VirtualHost([input], (path) => (options.sink ? options.sink(path) : chunkSink()));
  const result = runWith([...args, ...extra, '--', input.path, ...(command === 'extract' ? [`${OUT}files`] : [])], host, options.env);
  for (const done of host.done) files.push({ name: done.name, mtime: done.mtime, data: done.sink.bytes ? done.sink.bytes() : null });
  return { ...result, files };
}

// list(container, { codePage }): the listing the command line prints, as text.
export function list(container, options = {}) {
  return inspect('list', container, options);
}

// verify(container, { codePage }): ok is whether the launcher will run it; stderr says why not.
export function verify(container, options = {}) {
  return inspect('verify', container, options);
}

// extract(container, { codePage, sink(path) }): files [{ name, mtime, data }] of every member
// extracted (data null when a sink factory was given).
export function extract(container, options = {}) {
  return inspect('extract', container, options, ['-q']);
}

export { encoder as utf8 };
