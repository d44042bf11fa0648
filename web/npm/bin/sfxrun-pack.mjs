#!/usr/bin/env node
// sfxrun-pack under Node: the builder's own command line (sfxrun-pack.wasm) on this machine's
// files; the same commands, options, messages and exit statuses as the native program.
import fs from 'node:fs';
import path from 'node:path';
import { wasiArguments } from '../lib/host-paths.mjs';
import { compile, run } from '../lib/sfxrun.mjs';
import { nodeHost, writeFully } from '../lib/node-host.mjs';

const module = await compile(fs.readFileSync(new URL('../sfxrun-pack.wasm', import.meta.url)));
// Windows paths (C:\dir\app.exe, \\server\share\x) as the module takes them: folders split at '/'.
process.exitCode = run(module, wasiArguments(process.argv.slice(2), path), nodeHost, {
  stdout: (bytes) => writeFully(1, bytes),
  stderr: (bytes) => writeFully(2, bytes),
  env: process.env,
  terminal: process.stderr.isTTY === true,
});
