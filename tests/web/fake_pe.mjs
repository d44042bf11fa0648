// Test support for the web layers: stand-in Windows programs; test code only.

// A program the builder takes for a Windows one: an MZ header that points at a PE signature and the
// machine (0x14C x86, 0x8664 x86-64), then the filler's bytes; only its head says which stub starts it.
export const fakePe = (machine, filler) => {
  const b = Buffer.from(filler);
  b.fill(0, 0, 0x100);
  b.write('MZ', 0, 'latin1');
  b.writeUInt32LE(0x80, 0x3C);
  b.write('PE\0\0', 0x80, 'latin1');
  b.writeUInt16LE(machine, 0x84);
  return b;
};
