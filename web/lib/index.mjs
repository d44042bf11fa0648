// The npm package's module: the API of api.mjs with sfxrun-pack.wasm loaded from the package, and
// helpers that make members and outputs of files.
import fs from 'node:fs';
import path from 'node:path';
import * as api from './api.mjs';

const wasmFile = new URL('../sfxrun-pack.wasm', import.meta.url);
let ready = null;
const loaded = () => (ready ??= api.load(fs.readFileSync(wasmFile)));

// Each returns a promise of what api.mjs returns (see docs/web.md), once the module is loaded.
const whenLoaded = (call) => async (...args) => {
  await loaded();
  return call(...args);
};
export const pack = whenLoaded(api.pack);
export const list = whenLoaded(api.list);
export const verify = whenLoaded(api.verify);
export const extract = whenLoaded(api.extract);

// A member read from a file as the builder asks for it: its name, size and modification time
// are the file's.
export function fileInput(file, name = path.basename(file)) {
  const st = fs.statSync(file);
  const fd = fs.openSync(file, 'r');
  return {
    name,
    size: st.size,
    mtime: Math.floor(st.mtimeMs / 1000),
    read(position, length) {
      const buffer = Buffer.alloc(length);
      let done = 0;
      while (done < length) {
        const n = fs.readSync(fd, buffer, done, length - done, position + done);
        if (n === 0) break;
        done += n;
      }
      return buffer.subarray(0, done);
    },
    close: () => fs.closeSync(fd),
  };
}

// An output file written as the container is made; it appears once the pack succeeds.
export function fileOutput(file, mode = 0o755) {
  const temporary = `${file}.part`;
  const fd = fs.openSync(temporary, 'w', mode);
  let position = 0;
  return {
    write(bytes) {
      for (let at = 0; at < bytes.length; ) {
        const n = fs.writeSync(fd, bytes, at, bytes.length - at, position);
        at += n;
        position += n;
      }
    },
    truncate(size) {
      fs.ftruncateSync(fd, size);
      position = size;
    },
    close() {
      fs.fsyncSync(fd);
      fs.closeSync(fd);
      fs.renameSync(temporary, file);
    },
    abort() {
      fs.closeSync(fd);
      fs.rmSync(temporary, { force: true });
    },
  };
}

export { chunkSink, bytesInput } from './api.mjs';
