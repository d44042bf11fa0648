"""The peers and our own containers: how each kind is packed for a payload set and how one whole
run of it is started; Wine, and 7-Zip's SFX module built from Debian's source package."""
import glob
import os
import shutil
import subprocess

from . import log
from .corpus import file_digest, payload_files, read_stamp
from .timing import pack, run

WINE64 = "/usr/lib/wine/wine64"

# ---------------------------------------------------------------------------------------------
# Containers of every kind for one payload folder


def pack_all(ctx, folder, name):
    out = os.path.join(ctx.work, "packed", name)
    stamp = os.path.join(out, ".complete")
    kinds = {
        "sfxrun --store": os.path.join(out, "store.sfx"),
        "sfxrun compressed": os.path.join(out, "comp.sfx"),
        "makeself --nocomp": os.path.join(out, "nocomp.run"),
        "makeself --gzip": os.path.join(out, "gzip.run"),
        "unzipsfx": os.path.join(out, "unzipsfx.sfx"),
    }
    # Containers are made again whenever their payload, our stub or our packer changed.
    key = f"{read_stamp(os.path.join(folder, '.complete'))} {file_digest(ctx.stub)} {file_digest(ctx.pack)}"
    if read_stamp(stamp) == key:
        return kinds
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    files = payload_files(folder) + [os.path.join(folder, "run-me")]
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    log(f"packing {name}: sfxrun --store")
    pack([ctx.pack, "--store", "-q", "-o", kinds["sfxrun --store"]] + files, env=env)
    log(f"packing {name}: sfxrun compressed (our encoder)")
    pack([ctx.pack, "-q", "-o", kinds["sfxrun compressed"]] + files, env=env)
    # makeself's checksums are left out: our stub checks none, so each side does the same work.
    common = ["makeself", "--quiet", "--nomd5", "--nocrc", "--nox11", "--tar-quietly"]
    log(f"packing {name}: makeself")
    pack(common + ["--nocomp", folder, kinds["makeself --nocomp"], "bench", "./run-me"])
    pack(common + ["--gzip", folder, kinds["makeself --gzip"], "bench", "./run-me"])
    log(f"packing {name}: zip + unzipsfx")
    zip_path = os.path.join(out, "payload.zip")
    pack(["zip", "-q", "-X", "-r", zip_path, "."], cwd=folder)
    run(["zip", "-q", "-d", zip_path, ".complete"])
    with open(kinds["unzipsfx"], "wb") as f:
        with open("/usr/bin/unzipsfx", "rb") as g:
            f.write(g.read())
        with open(zip_path, "rb") as g:
            f.write(g.read())
    os.chmod(kinds["unzipsfx"], 0o755)
    run(["zip", "-q", "-A", kinds["unzipsfx"]])
    os.remove(zip_path)
    with open(stamp, "w") as f:
        f.write(key)
    return kinds


def whole_run_command(ctx, kind, container, folder):
    """The command of one whole run: extract, start run-me, remove what was extracted."""
    tmp = ctx.run_tmp
    if kind.startswith("sfxrun"):
        return [container]
    if kind.startswith("makeself"):
        return [container, "--quiet", "--nox11", "--noprogress"]
    if kind == "unzipsfx":
        script = 'mkdir "$1" && cd "$1" && "$2" -qq && ./run-me; s=$?; cd / && rm -r "$1"; exit $s'
        return ["/bin/sh", "-c", script, "sh", os.path.join(tmp, "unzipsfx-run"), container]
    if kind == "floor":
        script = 'cp -r "$2" "$1" && "$1/run-me"; s=$?; rm -r "$1"; exit $s'
        return ["/bin/sh", "-c", script, "sh", os.path.join(tmp, "floor-run"), folder]
    raise ValueError(kind)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env(ctx):
    return dict(os.environ, WINEPREFIX=ctx.wineprefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")


def prepare_wine(ctx):
    if not (os.path.exists(WINE64) and os.path.exists(ctx.lz32_exe)):
        log("wine64 or the LZ32 program is missing: the Wine row is left out")
        return False
    if not os.path.exists(os.path.join(ctx.wineprefix, "system.reg")):
        log("making a wine prefix (once; takes a while)")
        os.makedirs(ctx.wineprefix, exist_ok=True)
        subprocess.run([WINE64, "wineboot", "-i"], env=wine_env(ctx), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["/usr/lib/wine/wineserver", "-w"], env=wine_env(ctx), check=False)
    return os.path.exists(os.path.join(ctx.wineprefix, "system.reg"))


# ---------------------------------------------------------------------------------------------
# The Windows whole run: our 64-bit stub under wine64 beside 7-Zip's SFX set-up module (7zS2), built
# here from Debian's source package of 7-Zip, since Debian ships no Windows SFX modules.

SEVENZIP_SOURCES = ["Util/SfxSetup/SfxSetup.c"] + [f"{name}.c" for name in (
    "7zAlloc", "7zArcIn", "7zBuf", "7zBuf2", "7zCrc", "7zCrcOpt", "7zFile", "7zDec", "7zStream",
    "Bcj2", "Bra", "Bra86", "BraIA64", "CpuArch", "Delta", "DllSecur", "Lzma2Dec", "LzmaDec")]


def find_sfx_setup(src):
    found = glob.glob(os.path.join(src, "*", "C", "Util", "SfxSetup", "SfxSetup.c"))
    # The tree's root: the folder that holds C/.
    return found[0][:-len("/C/Util/SfxSetup/SfxSetup.c")] if found else None


def prepare_7zip_sfx(ctx):
    """Builds 7zS2 and the exiting program as Windows programs; returns False where a piece is missing."""
    mingw = shutil.which("x86_64-w64-mingw32-gcc")
    ctx.sevenzip = shutil.which("7z") or shutil.which("7zz")
    if not (mingw and ctx.sevenzip and os.path.exists(ctx.stub64)):
        log("the mingw compiler, 7-Zip (scripts/bench-prerequisites.sh) or sfxrun-stub64.exe is missing: "
            "the Windows rows are left out")
        return False
    out = os.path.join(ctx.build, "7zip-sfx")
    src = os.path.join(out, "src")
    os.makedirs(src, exist_ok=True)
    tree = find_sfx_setup(src)
    if not tree:
        # Only fetched here, into the build folder: the deb-src entry that apt-get needs for it is
        # machine set-up, made by scripts/bench-prerequisites.sh.
        log("fetching Debian's source package of 7-Zip")
        subprocess.run(["apt-get", "source", "7zip"], cwd=src, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        tree = find_sfx_setup(src)
        if not tree:
            log("apt-get source 7zip gave no C/Util/SfxSetup (scripts/bench-prerequisites.sh adds the deb-src "
                "entry it needs): the Windows rows are left out")
            return False
    ctx.sfx_module = os.path.join(out, "7zS2.sfx")
    ctx.exit_exe = os.path.join(out, "run-me.exe")
    inputs = [os.path.join(tree, "C", name) for name in SEVENZIP_SOURCES]
    # The GUI module, as 7-Zip ships it; the defines are those its makefile sets (extraction only,
    # wide-character Win32 calls). The resource file carries only an icon and is left out.
    builds = [
        (ctx.sfx_module, [mingw, "-O2", "-s", "-mwindows", "-DZ7_EXTRACT_ONLY", "-DUNICODE", "-D_UNICODE",
                          "-o", ctx.sfx_module] + inputs, inputs),
        (ctx.exit_exe, [mingw, "-O2", "-s", "-o", ctx.exit_exe, ctx.exit_source], [ctx.exit_source]),
    ]
    for target, cmd, deps in builds:
        if os.path.exists(target) and all(os.path.getmtime(d) <= os.path.getmtime(target) for d in deps):
            continue
        log(f"building {os.path.basename(target)} with mingw")
        pack(cmd)
    return True


def pack_windows(ctx, folder, name):
    """Our two Windows containers and 7-Zip's SFX for one payload set; the program is run-me.exe."""
    out = os.path.join(ctx.work, "packed-windows", name)
    stamp = os.path.join(out, ".complete")
    kinds = {
        "sfxrun64 --store": os.path.join(out, "store.exe"),
        "sfxrun64 compressed": os.path.join(out, "comp.exe"),
        "7-Zip SFX (7zS2)": os.path.join(out, "7zs2.exe"),
    }
    key = (f"{read_stamp(os.path.join(folder, '.complete'))} {file_digest(ctx.stub64)} {file_digest(ctx.pack)} "
           f"{file_digest(ctx.sfx_module)} {file_digest(ctx.exit_exe)}")
    if read_stamp(stamp) == key:
        return kinds
    shutil.rmtree(out, ignore_errors=True)
    payload = os.path.join(out, "payload")
    os.makedirs(payload)
    # The data files linked, not copied, beside the Windows program: one folder both packers take whole.
    for path in payload_files(folder):
        os.link(path, os.path.join(payload, os.path.basename(path)))
    shutil.copyfile(ctx.exit_exe, os.path.join(payload, "run-me.exe"))
    files = [os.path.join(payload, n) for n in sorted(os.listdir(payload)) if n != "run-me.exe"]
    files.append(os.path.join(payload, "run-me.exe"))
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    log(f"packing {name}: sfxrun64 stored and compressed")
    stub = ["--windows64", "--stub", ctx.stub64]
    pack([ctx.pack, "--store", "-q"] + stub + ["-o", kinds["sfxrun64 --store"]] + files, env=env)
    pack([ctx.pack, "-q"] + stub + ["-o", kinds["sfxrun64 compressed"]] + files, env=env)
    # 7-Zip at its default settings (LZMA2, solid); the module finds the archive after itself and
    # runs the one .exe in it.
    log(f"packing {name}: 7z + 7zS2")
    archive = os.path.join(out, "payload.7z")
    pack([ctx.sevenzip, "a", "-bd", "-bso0", archive, "."], cwd=payload)
    with open(kinds["7-Zip SFX (7zS2)"], "wb") as f:
        for part in (ctx.sfx_module, archive):
            with open(part, "rb") as g:
                shutil.copyfileobj(g, f)
    os.remove(archive)
    shutil.rmtree(payload)
    with open(stamp, "w") as f:
        f.write(key)
    return kinds


def wine_temp_entries(ctx):
    found = []
    for temp in glob.glob(os.path.join(ctx.wineprefix, "drive_c", "users", "*", "Temp")) + glob.glob(
            os.path.join(ctx.wineprefix, "drive_c", "users", "*", "AppData", "Local", "Temp")):
        found += [os.path.join(temp, n) for n in os.listdir(temp)]
    return sorted(found)
