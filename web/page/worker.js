// The page's worker: runs sfxrun-pack.wasm off the page's thread, so the page never freezes.
// Members are read from the dropped File objects as the builder asks for them (FileReaderSync);
// the container is gathered as Blob parts and handed back whole.
import { chunkSink, extract, list, load, pack, verify } from './api.mjs';

const ready = load(new URL('sfxrun-pack.wasm', import.meta.url)).then(
  () => postMessage({ type: 'ready' }),
  (error) => postMessage({ type: 'failed', message: String(error) }),
);

const reader = new FileReaderSync();

function fileInput(file, name = file.name) {
  return {
    name,
    size: file.size,
    mtime: Math.floor(file.lastModified / 1000),
    read: (position, length) => new Uint8Array(reader.readAsArrayBuffer(file.slice(position, position + length))),
  };
}

function doPack({ files, options, icon }) {
  let last = 0;
  const output = chunkSink();
  const result = pack(files.map((f) => fileInput(f)), {
    ...options,
    icon: icon ? fileInput(icon) : undefined,
    output,
    onProgress: ({ done, total }) => {
      const now = Date.now();
      if (now - last > 50 || done === total) {
        last = now;
        postMessage({ type: 'progress', done, total });
      }
    },
  });
  const blob = result.ok ? new Blob(output.chunks(), { type: 'application/octet-stream' }) : null;
  postMessage({ type: 'packed', status: result.status, stdout: result.stdout, stderr: result.stderr, blob });
}

function doInspect({ file, codePage }) {
  const input = fileInput(file);
  const options = codePage ? { codePage } : {};
  const listed = list(input, options);
  const verified = verify(input, options);
  postMessage({
    type: 'inspected', name: file.name,
    list: { status: listed.status, stdout: listed.stdout, stderr: listed.stderr },
    verify: { status: verified.status, stdout: verified.stdout, stderr: verified.stderr },
  });
}

function doExtract({ file, codePage }) {
  const result = extract(fileInput(file), codePage ? { codePage } : {});
  postMessage({
    type: 'extracted', status: result.status, stderr: result.stderr,
    files: result.files.map((f) => ({ name: f.name, blob: new Blob([f.data]) })),
  });
}

onmessage = async ({ data }) => {
  await ready;
  try {
    if (data.type === 'pack') doPack(data);
    else if (data.type === 'inspect') doInspect(data);
    else if (data.type === 'extract') doExtract(data);
  } catch (error) {
    postMessage({ type: 'error', message: String(error && error.stack || error) });
  }
};
