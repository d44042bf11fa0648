"""The corpus: generated text, binaries found on the machine, generated data; then a mixed stream
that every other file set is cut from, so each set has the same blend of kinds at any size."""
import glob
import hashlib
import os
import random
import shutil

from . import BenchError

BASE_FILES = 20   # 8 text, 8 binary, 4 generated members
MIX_BLOCK = 65536


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        while True:
            x = fa.read(1 << 20)
            y = fb.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()[:16]


WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at which "
         "but have an they you were her she there been one all we their has would when if so no will "
         "more can out up what about who into some them other than then time only could new these two "
         "may first any like now my such over our even most after also made many before must through "
         "back years where much your way well down should because each just those people how too little "
         "state good very make world still own see men work long get here between both life being under "
         "never day same another know while last might us great old year off come since against go came "
         "right used take three launcher folder file member program container archive install window "
         "system setup version data value table record index offset length buffer stream copy extract "
         "expand temporary directory path name error message status").split()


def make_text(size, seed):
    rng = random.Random(seed)
    weights = [1.0 / (rank + 1) for rank in range(len(WORDS))]
    out = []
    total = 0
    while total < size:
        words = rng.choices(WORDS, weights, k=4096)
        pos = 0
        lines = []
        while pos < len(words):
            n = rng.randint(6, 16)
            sentence = " ".join(words[pos:pos + n])
            pos += n
            lines.append(sentence[:1].upper() + sentence[1:] + rng.choice([".", ".", ".", ",", ";", "?"]))
        chunk = "\n".join(lines).encode() + b"\n"
        out.append(chunk)
        total += len(chunk)
    return b"".join(out)[:size]


def machine_binaries():
    """ELF files of /usr/bin in name order: the same set every time on one machine."""
    found = []
    for path in sorted(glob.glob("/usr/bin/*")):
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        size = os.path.getsize(path)
        if size < 100_000:
            continue
        with open(path, "rb") as f:
            if f.read(4) != b"\x7fELF":
                continue
        found.append(path)
    return found


def make_generated(kind, size, seed):
    rng = random.Random(seed)
    if kind == "random":
        return rng.randbytes(size)
    if kind == "table":
        rows = []
        total = 0
        n = 0
        while total < size:
            row = (f"{n},{2000 + n % 25}-{1 + n % 12:02d}-{1 + n % 28:02d},{rng.randint(0, 999999) / 100:.2f},"
                   f"{rng.choice(['OK', 'HOLD', 'VOID', 'OK', 'OK'])},{rng.randint(0, 65535):04x}\n").encode()
            rows.append(row)
            total += len(row)
            n += 1
        return b"".join(rows)[:size]
    if kind == "sparse":
        # Mostly zero pages with islands of noise, like a preallocated database: an island every
        # 16 to 24 KiB, the spacing every quoted run used, so corpora of different runs stay alike.
        data = bytearray(size)
        at = 0
        while at < size:
            data[at:at + 512] = rng.randbytes(512)[:size - at]
            at += rng.randrange(16384, 24576)
        return bytes(data)
    if kind == "image":
        # An uncompressed picture: smooth gradients with a little noise per row.
        width = 1024
        rows = []
        for y in range(size // width + 1):
            noise = rng.randrange(4)
            rows.append(bytes(((x * 3 + y * 5) // 7 + noise) & 0xFF for x in range(width)))
        return b"".join(rows)[:size]
    raise ValueError(kind)


def build_base(corpus_dir, file_size):
    """The base corpus: 20 files of file_size bytes. Returns the list of paths and a description."""
    os.makedirs(corpus_dir, exist_ok=True)
    paths = []
    sources = []
    for i in range(8):
        paths.append((f"text-{i:02d}.txt", lambda i=i: make_text(file_size, 1000 + i)))
    binaries = machine_binaries()
    need = 8 * file_size
    chosen = []
    got = 0
    # Every third binary, so the bundle spans the alphabet rather than one family of tools.
    for path in binaries[::3]:
        if got >= need:
            break
        chosen.append(path)
        got += os.path.getsize(path)
    if got < need:
        raise BenchError("not enough binaries in /usr/bin for the corpus")

    def binary_bundle(index):
        # The 8 binary members are consecutive cuts of the chosen binaries laid end to end.
        start = index * file_size
        out = bytearray()
        offset = 0
        for path in chosen:
            size = os.path.getsize(path)
            if offset + size > start and len(out) < file_size:
                with open(path, "rb") as f:
                    f.seek(max(0, start - offset))
                    out += f.read(file_size - len(out))
            offset += size
        return bytes(out)

    for i in range(8):
        paths.append((f"bin-{i:02d}.bin", lambda i=i: binary_bundle(i)))
    for i, kind in enumerate(["random", "table", "sparse", "image"]):
        paths.append((f"gen-{kind}.dat", lambda kind=kind, i=i: make_generated(kind, file_size, 2000 + i)))
    written = []
    for name, make in paths:
        target = os.path.join(corpus_dir, name)
        # Made afresh every time (it is quick) and written only when it changed, so a change of a
        # generator or of /usr/bin reaches every set and container made from it.
        data = make()
        assert len(data) == file_size, (name, len(data))
        if not os.path.exists(target) or open(target, "rb").read() != data:
            with open(target + ".part", "wb") as f:
                f.write(data)
            os.replace(target + ".part", target)
        written.append(target)
    sources = [os.path.basename(p) for p in chosen]
    return written, sources


class MixedStream:
    """64 KiB blocks taken from the base files in turn, repeating from the start when it runs out."""

    def __init__(self, base_paths):
        self.blocks = []
        data = [open(p, "rb").read() for p in base_paths]
        offset = 0
        while offset < len(data[0]):
            for d in data:
                self.blocks.append(d[offset:offset + MIX_BLOCK])
            offset += MIX_BLOCK
        self.period = b"".join(self.blocks)

    def write(self, path, start, length, vary=False):
        """With vary, each lap of the period has its bytes turned by a key of its own (XOR), so the
        stream compresses as well within a lap but no lap repeats an earlier one."""
        with open(path, "wb") as f:
            while length > 0:
                lap, at = divmod(start, len(self.period))
                piece = self.period[at:at + length]
                key = (lap * 0x9D) & 0xFF if vary else 0
                f.write(piece.translate(bytes(b ^ key for b in range(256))) if key else piece)
                start += len(piece)
                length -= len(piece)


def read_stamp(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def build_set(work, name, total, count, base_paths, mixed, exit_program, vary=False):
    """A payload folder: count data files of total bytes in all, plus the program that exits at once;
    with vary, the mixed stream never repeats (see MixedStream.write)."""
    folder = os.path.join(work, "sets", name)
    stamp = os.path.join(folder, ".complete")
    key = f"{hashlib.sha256(mixed.period).hexdigest()} {total} {count} {file_digest(exit_program)} {vary}"
    if read_stamp(stamp) == key:
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if count == len(base_paths) and total == sum(os.path.getsize(p) for p in base_paths):
        for p in base_paths:
            shutil.copyfile(p, os.path.join(folder, os.path.basename(p)))
    else:
        each = total // count
        for i in range(count):
            length = each if i < count - 1 else total - each * (count - 1)
            mixed.write(os.path.join(folder, f"part-{i:03d}.dat"), i * each, length, vary)
    shutil.copy2(exit_program, os.path.join(folder, "run-me"))
    with open(stamp, "w") as f:
        f.write(key)
    return folder


def payload_files(folder):
    names = sorted(n for n in os.listdir(folder) if not n.startswith(".") and n != "run-me")
    return [os.path.join(folder, n) for n in names]


def kind_samples(ctx, base_paths):
    """One file of each kind the decoders must not slow down on, made from the base corpus."""
    folder = os.path.join(ctx.work, "kinds")
    os.makedirs(folder, exist_ok=True)
    by_name = {os.path.basename(p): p for p in base_paths}
    size = os.path.getsize(base_paths[0])
    kinds = {"text": by_name["text-00.txt"], "binaries": by_name["bin-00.bin"], "random": by_name["gen-random.dat"],
             "sparse": by_name["gen-sparse.dat"], "table": by_name["gen-table.dat"], "image": by_name["gen-image.dat"]}
    zeros = os.path.join(folder, "zeros.dat")
    if not os.path.exists(zeros) or os.path.getsize(zeros) != size:
        with open(zeros, "wb") as f:
            f.write(bytes(size))
    kinds["zeros"] = zeros
    return kinds
