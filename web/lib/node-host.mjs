// The file primitives of sfxrun-pack.wasm over Node's file system: what the npm command runs on.
// Paths come as the builder's bytes and go to Node as Buffers, so names that are not UTF-8 work.
import fs from 'node:fs';

const asPath = (bytes) => Buffer.from(bytes);

// Seconds since 1970 as the C library's stat gives them: rounded down, also before 1970.
function seconds(nanoseconds) {
  const whole = nanoseconds / 1000000000n;
  return nanoseconds < 0n && whole * 1000000000n !== nanoseconds ? whole - 1n : whole;
}

function kindOf(st) {
  return st.isFile() ? 'file' : st.isDirectory() ? 'folder' : 'other';
}

export const nodeHost = {
  stat(path) {
    const st = fs.statSync(asPath(path), { bigint: true });
    return { size: st.size, mtime: seconds(st.mtimeNs), dev: st.dev, ino: st.ino, kind: kindOf(st), mode: Number(st.mode & 0o7777n) };
  },
  list(path) {
    return fs.readdirSync(asPath(path), { encoding: 'buffer' });
  },
  openRead(path) {
    const fd = fs.openSync(asPath(path), 'r');
    try {
      return { fd, size: fs.fstatSync(fd, { bigint: true }).size };
    } catch (error) {
      fs.closeSync(fd);
      throw error;
    }
  },
  read(file, position, target) {
    for (;;) {
      try {
        return fs.readSync(file.fd, target, 0, target.length, position);
      } catch (error) {
        if (error.code !== 'EAGAIN' && error.code !== 'EINTR') throw error;
      }
    }
  },
  close(file) {
    fs.closeSync(file.fd);
  },
  create(path, mode) {
    return { fd: fs.openSync(asPath(path), 'wx', mode), position: 0, canCut: true };
  },
  write(file, data) {
    for (let at = 0; at < data.length; ) {
      const n = fs.writeSync(file.fd, data, at, data.length - at, file.position);
      at += n;
      file.position += n;
    }
  },
  truncate(file, size) {
    fs.ftruncateSync(file.fd, size);
    file.position = size;
  },
  finish(file, stamp) {
    try {
      if (stamp !== null) fs.futimesSync(file.fd, stamp, stamp);
      fs.fsyncSync(file.fd);
    } finally {
      fs.closeSync(file.fd);
    }
  },
  rename(from, to) {
    fs.renameSync(asPath(from), asPath(to));
  },
  unlink(path) {
    fs.unlinkSync(asPath(path));
  },
  mkdir(path) {
    fs.mkdirSync(asPath(path), 0o755);
  },
};

// Writes all of bytes to a file descriptor, waiting out a pipe that is full.
export function writeFully(fd, bytes) {
  for (let at = 0; at < bytes.length; ) {
    try {
      at += fs.writeSync(fd, bytes, at, bytes.length - at);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
    }
  }
}
