// The npm command's paths as the user types them on this machine, made into the paths the builder's
// WebAssembly module works with. The module separates folders at '/' alone, as on Linux; Node's file
// system on Windows takes '/' as well as '\', so a Windows path needs only its separators turned
// and the few forms that mean nothing under '/' alone made plain. On POSIX hosts paths pass as they
// are. Pure functions of the platform's path module (path.win32 or path.posix), so the Windows forms
// can be tested on any host.

// The options whose value is a path, and those whose value is text that must pass untouched (a
// version string may well hold a backslash). The test checks both lists against the command's help.
export const PATH_OPTIONS = ['-o', '--output', '--stub', '--icon'];
export const TEXT_OPTIONS = ['--program', '--version-string', '--file-version', '--product-version', '--codepage'];

// One host path as the module should see it.
export function wasiPath(hostPath, path) {
  if (path.sep === '/') return hostPath;
  let p = hostPath;
  // The long-path forms \\?\C:\dir and \\?\UNC\server\share\dir: Node adds them itself where needed.
  if (/^[\\/]{2}\?[\\/]UNC[\\/]/i.test(p)) p = '\\\\' + p.slice(8);
  else if (/^[\\/]{2}\?[\\/][A-Za-z]:/.test(p)) p = p.slice(4);
  // C:name is relative to drive C's own current folder, which only the host knows: made absolute.
  if (/^[A-Za-z]:(?![\\/])/.test(p)) p = path.resolve(p);
  // Folders split at '/'; \\server\share\dir becomes //server/share/dir, which Windows reads alike.
  return p.replace(/\\/g, '/');
}

// The command line with every path in it made a module path: operands, and the values of the
// options that name files, given apart (-o OUT) or inline (--output=OUT). After "--" every argument
// is an operand. Everything else passes as it is.
export function wasiArguments(args, path) {
  if (path.sep === '/') return args;
  const out = [];
  let operandsOnly = false;
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    if (operandsOnly || arg.length <= 1 || arg[0] !== '-') {
      out.push(wasiPath(arg, path));
      continue;
    }
    if (arg === '--') operandsOnly = true;
    out.push(arg);
    // Only the long form of an option takes its value after '='.
    const name = arg.startsWith('--') ? arg.split('=', 1)[0] : arg;
    const inline = arg.length > name.length;
    if (PATH_OPTIONS.includes(name)) {
      if (inline) out[out.length - 1] = `${name}=${wasiPath(arg.slice(name.length + 1), path)}`;
      else if (i + 1 < args.length) out.push(wasiPath(args[++i], path));
    } else if (TEXT_OPTIONS.includes(name) && !inline && i + 1 < args.length) {
      out.push(args[++i]);
    }
  }
  return out;
}
