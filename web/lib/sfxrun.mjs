// Runs sfxrun-pack.wasm, the builder's own command line compiled to WebAssembly, in Node or in a
// browser. This file only moves bytes: the WASI calls the C library makes (arguments, standard
// output, clocks) and the file primitives of the builder's WebAssembly file layer, each handed to
// a host object (node.mjs for Node's file system, api.mjs for callbacks). Every decision about
// what to pack and how is the builder's.

// The C library's error numbers (WASI numbering) for the error codes hosts throw.
const ERRNO = {
  E2BIG: 1, EACCES: 2, EAGAIN: 6, EBADF: 8, EBUSY: 10, EEXIST: 20, EFBIG: 22, EINVAL: 28, EIO: 29,
  EISDIR: 31, ELOOP: 32, EMFILE: 33, ENAMETOOLONG: 37, ENFILE: 41, ENODEV: 43, ENOENT: 44, ENOMEM: 48,
  ENOSPC: 51, ENOSYS: 52, ENOTDIR: 54, ENOTEMPTY: 55, ENOTSUP: 58, ENXIO: 60, EPERM: 63, EROFS: 69,
  ESPIPE: 70, ETXTBSY: 74, EXDEV: 75, EDQUOT: 19,
};
const KIND = { file: 1, folder: 2, other: 3 };

export function errnoOf(error) {
  if (error && typeof error.code === 'string' && ERRNO[error.code] !== undefined) return ERRNO[error.code];
  if (error instanceof RangeError) return ERRNO.ENOMEM;
  return ERRNO.EIO;
}

// An error a host throws for a file that is not there, and so on: { code: 'ENOENT' }.
export function hostError(code, message) {
  const error = new Error(message || code);
  error.code = code;
  return error;
}

class ExitStatus {
  constructor(status) {
    this.status = status;
  }
}

const encoder = new TextEncoder();

// Windows code pages through the encodings every browser and Node know (the WHATWG Encoding
// Standard). Decoding is theirs; encoding goes through a table made by decoding every byte and
// byte pair once, so that a name converts only to bytes that decode back to it.
const ENCODINGS = {
  CP874: 'windows-874', CP932: 'shift_jis', CP936: 'gbk', CP949: 'euc-kr', CP950: 'big5',
};
// Lead bytes whose pairs only repeat characters found earlier under another lead byte: Windows
// writes those characters with the other pair (CP932's NEC-selected IBM extensions, rows ED-EE),
// and pairs outside the code page proper (Big5's HKSCS rows below A1).
const SKIPPED_LEADS = { CP932: [0xed, 0xee], CP950: Array.from({ length: 0x20 }, (_, i) => 0x81 + i) };
const encodeTables = new Map();

function encodingOf(name) {
  return ENCODINGS[name] || (/^CP125[0-8]$/.test(name) ? `windows-${name.slice(2)}` : null);
}

// Code page 1252 by hand: some Node versions' windows-1252 decoder drops the bytes 80-9F. The
// five bytes Windows leaves undefined there convert to nothing.
const CP1252_HIGH = '€\0‚ƒ„…†‡ˆ‰Š‹Œ\0Ž\0\0‘’“”•–—˜™š›œ\0žŸ';
const cp1252Decoder = {
  decode(bytes) {
    let text = '';
    for (const b of bytes) {
      const c = b >= 0x80 && b < 0xa0 ? CP1252_HIGH[b - 0x80] : String.fromCharCode(b);
      if (c === '\0' && b !== 0) throw new TypeError('undefined in code page 1252');
      text += c;
    }
    return text;
  },
};

function decoderOf(name) {
  return name === 'CP1252' ? cp1252Decoder : new TextDecoder(encodingOf(name), { fatal: true });
}

function decodeOne(decoder, bytes) {
  try {
    const text = decoder.decode(bytes);
    return [...text].length === 1 ? text : null;
  } catch {
    return null;
  }
}

function encodeTable(name) {
  if (encodeTables.has(name)) return encodeTables.get(name);
  const decoder = decoderOf(name);
  const table = new Map();
  const skipped = new Set(SKIPPED_LEADS[name] || []);
  const add = (bytes) => {
    const text = decodeOne(decoder, bytes);
    if (text !== null && !table.has(text)) table.set(text, bytes);
  };
  for (let b = 0; b < 0x100; b++) add(Uint8Array.of(b));
  if (name === 'CP932' || name === 'CP936' || name === 'CP949' || name === 'CP950') {
    for (let lead = 0x81; lead < 0xff; lead++) {
      if (skipped.has(lead) || decodeOne(decoder, Uint8Array.of(lead)) !== null) continue;
      for (let trail = 0x40; trail < 0xff; trail++) add(Uint8Array.of(lead, trail));
    }
  }
  encodeTables.set(name, table);
  return table;
}

// Converts between UTF-8 and a code page; null when any character does not convert exactly.
export function convertName(to, from, bytes) {
  if (from === to) return bytes;
  if (to === 'UTF-8') {
    if (!encodingOf(from)) return null;
    try {
      return encoder.encode(decoderOf(from).decode(bytes));
    } catch {
      return null;
    }
  }
  if (from !== 'UTF-8' || !encodingOf(to)) return null;
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
  const table = encodeTable(to);
  const out = [];
  for (const character of text) {
    const encoded = table.get(character);
    if (!encoded) return null;
    out.push(...encoded);
  }
  return Uint8Array.from(out);
}

// Compiles the module once; run() instantiates it afresh for every command.
export async function compile(bytes) {
  return WebAssembly.compile(bytes);
}

// Runs one command line (args without the program name) and returns its exit status.
// host: the file primitives (see node.mjs and api.mjs). io: { stdout(bytes), stderr(bytes),
// env: {NAME: value}, terminal: whether standard error is a terminal (the progress line) }.
export function run(module, args, host, io = {}) {
  let instance = null;
  const memory = () => instance.exports.memory.buffer;
  const bytes = (pointer, length) => new Uint8Array(memory(), pointer, length);
  const view = () => new DataView(memory());
  const handles = new Map();
  let nextHandle = 1;
  const argv = ['sfxrun-pack', ...args].map((a) => encoder.encode(a + '\0'));
  const envList = Object.entries(io.env || {})
    .filter(([, v]) => v !== undefined)
    .map(([k, v]) => encoder.encode(`${k}=${v}\0`));
  const out = [io.stdin, io.stdout, io.stderr];

  // Calls a host primitive; a thrown error becomes the C library's error number.
  const guard = (f) => {
    try {
      f();
      return 0;
    } catch (error) {
      if (error instanceof ExitStatus) throw error;
      return errnoOf(error);
    }
  };
  const copyList = (list, pointersAt, bufferAt) => {
    let at = bufferAt;
    list.forEach((item, i) => {
      view().setUint32(pointersAt + 4 * i, at, true);
      bytes(at, item.length).set(item);
      at += item.length;
    });
    return 0;
  };
  const listSizes = (list, countAt, sizeAt) => {
    view().setUint32(countAt, list.length, true);
    view().setUint32(sizeAt, list.reduce((n, item) => n + item.length, 0), true);
    return 0;
  };
  const path = (pointer, length) => bytes(pointer, length).slice();

  const wasi = {
    args_sizes_get: (countAt, sizeAt) => listSizes(argv, countAt, sizeAt),
    args_get: (pointersAt, bufferAt) => copyList(argv, pointersAt, bufferAt),
    environ_sizes_get: (countAt, sizeAt) => listSizes(envList, countAt, sizeAt),
    environ_get: (pointersAt, bufferAt) => copyList(envList, pointersAt, bufferAt),
    fd_write: (fd, iovs, iovsLength, writtenAt) => {
      const sink = out[fd];
      if (!sink) return ERRNO.EBADF;
      let written = 0;
      for (let i = 0; i < iovsLength; i++) {
        const base = view().getUint32(iovs + 8 * i, true);
        const length = view().getUint32(iovs + 8 * i + 4, true);
        sink(bytes(base, length).slice());
        written += length;
      }
      view().setUint32(writtenAt, written, true);
      return 0;
    },
    fd_fdstat_get: (fd, statAt) => {
      if (fd > 2) return ERRNO.EBADF;
      const v = view();
      const terminal = fd === 2 && io.terminal;
      // A terminal is a character device that cannot seek; anything else reads as a file.
      v.setUint8(statAt, terminal ? 2 : 4);
      v.setUint16(statAt + 2, 0, true);
      v.setBigUint64(statAt + 8, terminal ? 0n : 0xffffffffn, true);
      v.setBigUint64(statAt + 16, 0n, true);
      return 0;
    },
    fd_close: () => 0,
    fd_seek: () => ERRNO.ESPIPE,
    fd_prestat_get: () => ERRNO.EBADF,
    fd_prestat_dir_name: () => ERRNO.EBADF,
    clock_time_get: (clock, precision, timeAt) => {
      const ns = clock === 0 ? BigInt(Date.now()) * 1000000n : BigInt(Math.round(performance.now() * 1e6));
      view().setBigUint64(timeAt, ns, true);
      return 0;
    },
    clock_res_get: (clock, resolutionAt) => {
      view().setBigUint64(resolutionAt, 1000n, true);
      return 0;
    },
    random_get: (at, length) => {
      crypto.getRandomValues(bytes(at, length));
      return 0;
    },
    proc_exit: (status) => {
      throw new ExitStatus(status);
    },
  };

  const sfxhost = {
    stat: (p, n, factsAt) =>
      guard(() => {
        const facts = host.stat(path(p, n));
        const v = view();
        v.setBigUint64(factsAt, BigInt(facts.size), true);
        v.setBigInt64(factsAt + 8, BigInt(facts.mtime), true);
        v.setBigUint64(factsAt + 16, BigInt(facts.dev || 0), true);
        v.setBigUint64(factsAt + 24, BigInt(facts.ino || 0), true);
        v.setUint32(factsAt + 32, KIND[facts.kind] || KIND.other, true);
        v.setUint32(factsAt + 36, facts.mode || 0, true);
      }),
    list_folder: (p, n, blockAt, sizeAt) =>
      guard(() => {
        const names = host.list(path(p, n));
        const size = names.reduce((total, name) => total + name.length + 1, 0);
        const block = instance.exports.malloc(Math.max(size, 1));
        if (block === 0) throw hostError('ENOMEM');
        let at = block;
        for (const name of names) {
          bytes(at, name.length).set(name);
          bytes(at + name.length, 1)[0] = 0;
          at += name.length + 1;
        }
        view().setUint32(blockAt, block, true);
        view().setUint32(sizeAt, size, true);
      }),
    open_read: (p, n, handleAt, sizeAt) =>
      guard(() => {
        const file = host.openRead(path(p, n));
        const handle = nextHandle++;
        handles.set(handle, file);
        view().setInt32(handleAt, handle, true);
        view().setBigUint64(sizeAt, BigInt(file.size), true);
      }),
    read_at: (handle, position, at, count, doneAt) =>
      guard(() => {
        const done = host.read(handles.get(handle), Number(position), bytes(at, count));
        view().setUint32(doneAt, done, true);
      }),
    passed: (handle, position) => {
      if (host.passed) host.passed(handles.get(handle), Number(position));
    },
    close: (handle) => {
      const file = handles.get(handle);
      handles.delete(handle);
      if (file !== undefined) guard(() => host.close(file));
    },
    create: (p, n, mode, handleAt, canCutAt) =>
      guard(() => {
        const file = host.create(path(p, n), mode);
        const handle = nextHandle++;
        handles.set(handle, file);
        view().setInt32(handleAt, handle, true);
        view().setInt32(canCutAt, file.canCut ? 1 : 0, true);
      }),
    write: (handle, at, count) => guard(() => host.write(handles.get(handle), bytes(at, count))),
    truncate: (handle, size) => guard(() => host.truncate(handles.get(handle), Number(size))),
    finish: (handle, hasStamp, stamp) => {
      const file = handles.get(handle);
      handles.delete(handle);
      return guard(() => host.finish(file, hasStamp ? Number(stamp) : null));
    },
    rename: (p, n, q, m) => guard(() => host.rename(path(p, n), path(q, m))),
    unlink: (p, n) => guard(() => host.unlink(path(p, n))),
    mkdir: (p, n) => guard(() => host.mkdir(path(p, n))),
    convert: (to, toLength, from, fromLength, at, length, blockAt, sizeAt) => {
      const name = (p, n) => new TextDecoder().decode(bytes(p, n));
      const converted = convertName(name(to, toLength), name(from, fromLength), bytes(at, length).slice());
      if (converted === null) return ERRNO.EINVAL;
      const block = instance.exports.malloc(Math.max(converted.length, 1));
      if (block === 0) return ERRNO.ENOMEM;
      bytes(block, converted.length).set(converted);
      view().setUint32(blockAt, block, true);
      view().setUint32(sizeAt, converted.length, true);
      return 0;
    },
  };

  // Any other WASI call the C library links is answered "not supported".
  const imports = { wasi_snapshot_preview1: {}, sfxhost };
  for (const { module: from, name } of WebAssembly.Module.imports(module)) {
    if (from !== 'wasi_snapshot_preview1') continue;
    imports.wasi_snapshot_preview1[name] = wasi[name] || (() => ERRNO.ENOSYS);
  }
  instance = new WebAssembly.Instance(module, imports);
  try {
    instance.exports._start();
    return 0;
  } catch (error) {
    if (error instanceof ExitStatus) return error.status;
    throw error;
  } finally {
    for (const file of handles.values()) {
      try {
        host.close(file);
      } catch {
        // The run is over; a handle the builder left open has nothing more to say.
      }
    }
    if (io.onMemory) io.onMemory(instance.exports.memory.buffer.byteLength);
  }
}
