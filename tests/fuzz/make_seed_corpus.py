#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (tests/fuzz/corpus/<target>/): small, valid or nearly
valid inputs that reach each reader's main paths, from which the fuzzer mutates.

Everything is generated here; the compressed seeds (FLAC, MP3, M4A, CAF) are encoded from a
generated tone with the ffmpeg program when it is installed, and left out otherwise.

    python3 tests/fuzz/make_seed_corpus.py
"""

import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# The decoding target takes its extension from the first byte of the input.
EXTENSIONS = [".wav", ".aif", ".flac", ".mp3", ".m4a", ".caf"]


def selector(extension):
    return bytes([EXTENSIONS.index(extension)])


def tone(frames, channels, rate=8000, freq=440.0):
    """Interleaved float samples of a quiet sine, a little different in each channel."""
    out = []
    for i in range(frames):
        for c in range(channels):
            out.append(0.5 * math.sin(2 * math.pi * freq * (c + 1) * i / rate))
    return out


def pcm_bytes(samples, bits, big_endian=False, floating=False):
    order = ">" if big_endian else "<"
    if floating:
        return struct.pack(order + "%df" % len(samples), *samples)
    scale = (1 << (bits - 1)) - 1
    ints = [int(round(s * scale)) for s in samples]
    if bits == 8:
        return bytes((v + 128) & 0xFF for v in ints)
    if bits == 16:
        return struct.pack(order + "%dh" % len(ints), *ints)
    if bits == 24:
        out = bytearray()
        for v in ints:
            b = (v & 0xFFFFFF).to_bytes(3, "big" if big_endian else "little")
            out += b
        return bytes(out)
    return struct.pack(order + "%di" % len(ints), *ints)


def riff_chunk(cid, body):
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack("<I", len(body)) + body + pad


def wav(channels=2, rate=8000, bits=16, frames=64, fmt_tag=1, extensible=False, extra=b"",
        after=b"", data_size=None, riff_size=None, floating=False):
    samples = tone(frames, channels, rate)
    data = pcm_bytes(samples, bits, floating=floating)
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else fmt_tag, channels, rate, rate * block, block, bits)
    if extensible:
        sub = (b"\x03\x00" if floating else b"\x01\x00") + b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
        fmt += struct.pack("<HHI", 22, bits, (1 << channels) - 1) + sub
    data_chunk = b"data" + struct.pack("<I", len(data) if data_size is None else data_size) + data
    if len(data) % 2:
        data_chunk += b"\0"
    body = b"WAVE" + riff_chunk(b"fmt ", fmt) + extra + data_chunk + after
    return b"RIFF" + struct.pack("<I", len(body) if riff_size is None else riff_size) + body


def info_list(items):
    body = b"INFO"
    for cid, text in items:
        body += riff_chunk(cid, text.encode("utf-8") + b"\0")
    return riff_chunk(b"LIST", body)


def bext(description, originator):
    body = description.encode()[:256].ljust(256, b"\0") + originator.encode()[:32].ljust(32, b"\0")
    body += b"\0" * 32 + b"2024-01-02" + b"12:00:00" + struct.pack("<II", 0, 0) + struct.pack("<H", 1)
    body = body.ljust(602, b"\0")
    return riff_chunk(b"bext", body)


def extended80(value):
    """An IEEE 754 80-bit extended number, as AIFF stores the sample rate."""
    if value == 0:
        return b"\0" * 10
    exponent = int(math.floor(math.log2(value)))
    mantissa = int(value * (1 << (63 - exponent)))
    return struct.pack(">HQ", exponent + 16383, mantissa)


def form_chunk(cid, body):
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack(">I", len(body)) + body + pad


def aiff(channels=2, rate=8000, bits=16, frames=64, extra=b"", aifc=None):
    samples = tone(frames, channels, rate)
    little = aifc == b"sowt"
    floating = aifc == b"fl32"
    data = pcm_bytes(samples, bits, big_endian=not little, floating=floating)
    comm = struct.pack(">hIh", channels, frames, bits) + extended80(rate)
    if aifc is not None:
        comm += aifc + b"\x00"
    body = (b"AIFC" if aifc is not None else b"AIFF")
    if aifc is not None:
        body += form_chunk(b"FVER", struct.pack(">I", 0xA2805140))
    body += form_chunk(b"COMM", comm) + extra + form_chunk(b"SSND", struct.pack(">II", 0, 0) + data)
    return b"FORM" + struct.pack(">I", len(body)) + body


def comments(count):
    body = struct.pack(">H", count)
    for i in range(count):
        text = ("note %d" % i).encode()
        body += struct.pack(">IHH", 0, i, len(text)) + text + (b"\0" if len(text) % 2 else b"")
    return form_chunk(b"COMT", body)


def markers(count):
    body = struct.pack(">H", count)
    for i in range(count):
        name = ("m%d" % i).encode()
        pstring = bytes([len(name)]) + name
        if len(pstring) % 2:
            pstring += b"\0"
        body += struct.pack(">hI", i + 1, i * 8) + pstring
    return form_chunk(b"MARK", body)


# ---- metadata text that is not UTF-8 ----------------------------------------------------
# Every text field the framework's WAV and AIFF readers hand over, holding Latin-1 text (as old
# recorders write it) or bytes that are no text at all (a lead byte at the very end, 0xFF).

LATIN1 = b"Caf\xe9 \xe0 la cr\xe8me"
BROKEN = b"\xc3( \xf0\x9f \xff\xfe end\xe9"


def raw_info_list(items):
    body = b"INFO"
    for cid, raw in items:
        body += riff_chunk(cid, raw + b"\0")
    return riff_chunk(b"LIST", body)


def cue_points(count):
    body = struct.pack("<I", count)
    for i in range(count):
        body += struct.pack("<II", i + 1, 0) + b"data" + struct.pack("<III", 0, 0, i * 8)
    return riff_chunk(b"cue ", body)


def adtl_list(items):
    """An associated-data list of (type, cue id, raw text) items: labels and notes."""
    body = b"adtl"
    for kind, cue, raw in items:
        body += riff_chunk(kind, struct.pack("<I", cue) + raw + b"\0")
    return riff_chunk(b"LIST", body)


def raw_bext(description=b"", originator=b"", reference=b"", date=b"", time=b"", history=b""):
    body = (description[:256].ljust(256, b"\0") + originator[:32].ljust(32, b"\0")
            + reference[:32].ljust(32, b"\0") + date[:10].ljust(10, b"\0") + time[:8].ljust(8, b"\0"))
    body += struct.pack("<II", 0, 0) + struct.pack("<H", 1)
    return riff_chunk(b"bext", body.ljust(602, b"\0") + history)


def raw_markers(names):
    body = struct.pack(">H", len(names))
    for i, name in enumerate(names):
        pstring = bytes([len(name)]) + name
        if len(pstring) % 2:
            pstring += b"\0"
        body += struct.pack(">hI", i + 1, i * 8) + pstring
    return form_chunk(b"MARK", body)


def raw_comments(texts):
    body = struct.pack(">H", len(texts))
    for i, text in enumerate(texts):
        body += struct.pack(">IHH", 0, i, len(text)) + text + (b"\0" if len(text) % 2 else b"")
    return form_chunk(b"COMT", body)


def metadata_text_seeds():
    wav_seeds = {
        "wav-cue-labels-latin1": wav(extra=cue_points(2) + adtl_list([(b"labl", 1, b"Caf\xe9"), (b"note", 2, LATIN1)])),
        "wav-cue-labels-invalid-utf8": wav(extra=cue_points(2) + adtl_list([(b"labl", 1, BROKEN), (b"labl", 2, b"\xe9")])),
        "wav-bext-latin1": wav(extra=raw_bext(LATIN1, b"Studio \xc9t\xe9", b"R" * 31 + b"\xe9", b"2024-01-02", b"12:00:00",
                                              b"A=PCM,T=Caf\xe9\r\n")),
        "wav-bext-invalid-utf8": wav(extra=raw_bext(BROKEN, b"\xff" * 32, b"\xf0" * 32, b"\xff" * 10, b"\xff" * 8, BROKEN)),
        "wav-info-latin1": wav(extra=raw_info_list([(b"INAM", LATIN1), (b"IART", b"\x93Quoted\x94"), (b"ICMT", b"\xe9")])),
        "wav-info-invalid-utf8": wav(extra=raw_info_list([(b"INAM", BROKEN), (b"ISRC", b"\xff\xfe"), (b"IART", b"\xc3")])),
    }
    aiff_seeds = {
        "aiff-markers-latin1": aiff(extra=raw_markers([b"Caf\xe9", LATIN1])),
        "aiff-markers-invalid-utf8": aiff(extra=raw_markers([BROKEN, b"\xe9", b"\xff" * 7])),
        "aiff-comments-latin1": aiff(extra=raw_comments([LATIN1, b"Ma\xeetrise \x96 final"])),
        "aiff-comments-invalid-utf8": aiff(extra=raw_comments([BROKEN, b"\xf0"])),
        "aiff-text-chunks-latin1": aiff(extra=form_chunk(b"NAME", LATIN1) + form_chunk(b"AUTH", b"\xc9t\xe9")
                                        + form_chunk(b"ANNO", BROKEN) + form_chunk(b"(c) ", b"\xa9 2024")),
    }
    return wav_seeds, aiff_seeds


def decoding_seeds():
    wav_seeds = {
        "wav-pcm16-stereo": wav(),
        "wav-pcm8-mono": wav(channels=1, bits=8),
        "wav-pcm24-stereo": wav(bits=24),
        "wav-pcm32-mono": wav(channels=1, bits=32),
        "wav-float32": wav(bits=32, fmt_tag=3, floating=True),
        "wav-extensible-24": wav(bits=24, extensible=True),
        "wav-extensible-6ch": wav(channels=6, extensible=True, frames=16),
        "wav-info-list": wav(extra=info_list([(b"INAM", "Title"), (b"IART", "Artist"), (b"ISRC", "GBAYE0000001")])),
        "wav-bext": wav(extra=bext("A description", "Desk")),
        "wav-ixml": wav(extra=riff_chunk(b"iXML", b"<BWFXML><PROJECT>p</PROJECT><NOTE>n</NOTE></BWFXML>")),
        "wav-axml": wav(extra=riff_chunk(b"axml", b"<ebuCore><title>t</title></ebuCore>")),
        "wav-id3-after-data": wav(after=riff_chunk(b"id3 ", b"ID3\x03\x00\x00\x00\x00\x00\x0aTIT2\x00\x00\x00\x02\x00\x00\x00t")),
        "wav-cue-and-odd-chunk": wav(extra=riff_chunk(b"cue ", struct.pack("<II", 1, 1) + b"\0" * 20) + riff_chunk(b"junk", b"abc")),
        "wav-data-longer-than-file": wav(data_size=100000),
        "wav-riff-size-zero": wav(riff_size=0),
        "wav-truncated": wav(frames=256)[:300],
    }
    aiff_seeds = {
        "aiff-pcm16": aiff(),
        "aiff-pcm24-mono": aiff(channels=1, bits=24),
        "aiff-pcm8": aiff(bits=8),
        "aifc-sowt": aiff(aifc=b"sowt"),
        "aifc-none": aiff(aifc=b"NONE"),
        "aifc-fl32": aiff(bits=32, aifc=b"fl32"),
        "aiff-text-chunks": aiff(extra=form_chunk(b"NAME", b"Name") + form_chunk(b"AUTH", b"Author")
                                 + form_chunk(b"ANNO", b"Annotation") + form_chunk(b"(c) ", b"2024")),
        "aiff-comments-markers": aiff(extra=comments(3) + markers(3)),
        "aiff-inst-appl": aiff(extra=form_chunk(b"INST", b"\0" * 20) + form_chunk(b"APPL", b"stoc\x04name")),
    }
    more_wav, more_aiff = metadata_text_seeds()
    wav_seeds.update(more_wav)
    aiff_seeds.update(more_aiff)
    seeds = {}
    for name, body in wav_seeds.items():
        seeds[name] = selector(".wav") + body
    for name, body in aiff_seeds.items():
        seeds[name] = selector(".aif") + body
    # A WAV read through the other decoders, and an AIFF through the WAV one.
    seeds["wav-as-flac"] = selector(".flac") + wav(frames=16)
    seeds["aiff-as-wav"] = selector(".wav") + aiff(frames=16)
    seeds["empty-wav"] = selector(".wav")
    seeds.update(compressed_seeds())
    return seeds


def compressed_seeds():
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        print("ffmpeg not found: the FLAC, MP3, M4A and CAF seeds are left out", file=sys.stderr)
        return {}
    out = {}
    jobs = [
        ("flac-stereo", ".flac", ["-c:a", "flac", "-sample_fmt", "s16"], 8000),
        ("flac-24bit-mono", ".flac", ["-ac", "1", "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"], 8000),
        ("mp3-mono", ".mp3", ["-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k"], 8000),
        ("mp3-stereo-id3", ".mp3", ["-c:a", "libmp3lame", "-b:a", "32k", "-metadata", "title=T"], 16000),
        ("m4a-aac", ".m4a", ["-c:a", "aac", "-b:a", "32k", "-metadata", "title=T"], 8000),
        ("m4a-alac", ".m4a", ["-c:a", "alac"], 8000),
        ("caf-pcm", ".caf", ["-c:a", "pcm_s16be"], 8000),
        ("caf-alac", ".caf", ["-c:a", "alac"], 8000),
    ]
    with tempfile.TemporaryDirectory() as work:
        for name, extension, codec, rate in jobs:
            target = os.path.join(work, name + extension)
            command = [ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                       "-i", "sine=frequency=440:sample_rate=%d:duration=0.1" % rate,
                       "-ac", "2", *codec, "-map_metadata", "-1", "-fflags", "+bitexact",
                       "-flags:a", "+bitexact", target]
            if subprocess.run(command).returncode != 0:
                print("ffmpeg could not write %s; left out" % name, file=sys.stderr)
                continue
            with open(target, "rb") as f:
                out[name] = selector(extension) + f.read()
    return out


def json_seeds():
    profile = {
        "name": "Seed profile",
        "id": "seed",
        "description": "A profile with every kind of rule",
        "rules": {
            "lufs_i": {"max": -9, "min": -16.5, "warnAbove": -10, "warnBelow": -15},
            "true_peak_dbtp": {"max": -1.0, "severity": "warn"},
            "sample_rate": {"allowed": [44100, 48000, 96000]},
            "sample_peak_dbfs_ch0": {"max": -0.1, "severity": "fail"},
            "clipped_run_count": {"max": 0},
        },
    }
    record = {
        "file": {"path": "/music/01 Track.wav", "size_bytes": 123456789, "container": "WAV",
                 "codec": "WAV file", "sample_rate": 48000, "bit_depth_declared": 24,
                 "num_channels": 2, "length_samples": 2880000, "duration_sec": 60.0,
                 "sha256": "0" * 64, "md5_pcm": "f" * 32},
        "metadata": {"info.INAM": "Title", "isrc": "GBAYE0000001"},
        "measurements": [
            {"id": "lufs_i", "value": -14.2, "unit": "LUFS", "status": "pass"},
            {"id": "true_peak_dbtp", "value": -0.3, "unit": "dBTP", "status": "fail"},
            {"id": "sample_rate", "value": 48000, "unit": "Hz", "status": "none"},
        ],
        "issues": [
            {"type": "click", "start_sec": 1.5, "end_sec": 1.51, "severity": "warning",
             "confidence": 0.8, "note": "click"},
            {"type": "other", "start_sec": 0, "end_sec": 0, "severity": "critical"},
        ],
        "verdict": "fail",
        "notes": ["true_peak_dbtp above -1.0"],
    }
    session = {"version": 1, "profile": "digital-delivery",
               "files": ["/music/01 Track.wav", "/music/02 Caf\u00e9.flac"]}
    settings = {"studio_name": "Studio", "engineer_name": "Engineer", "logo_path": "/home/me/logo.png"}

    seeds = {
        "profile.json": json.dumps(profile, indent=2),
        "profile-empty-rules.json": '{"name": "Empty", "id": "empty", "rules": {}}',
        "profile-duplicate-key.json": '{"name": "A", "name": "B", "rules": {}}',
        "profile-long-integer.json": '{"name": "A", "rules": {"lufs_i": {"max": 123456789012345678901234567890}}}',
        "profile-unknown-key.json": '{"name": "A", "rules": {"lufs_i": {"Max": 1}}}',
        "profile-severity.json": '{"name": "A", "rules": {"lufs_i": {"max": 1, "severity": "Warn"}}}',
        "profile-object-name.json": '{"name": {"a": 1}, "id": [], "rules": {"lufs": 1}}',
        "record.json": json.dumps(record),
        "record-history-backlog.json": json.dumps([{"record": record}, {"record": {}}]),
        "record-wrong-types.json": '{"file": {"num_channels": "2", "size_bytes": "x"}, "measurements": {}, "issues": [1, null]}',
        "session.json": json.dumps(session, indent=2).replace("\n", "\r\n"),
        "session-compact.json": json.dumps(session, separators=(",", ":")),
        "session-odd-files.json": '{"version": 1.0, "profile": {}, "files": [1, null, "", [], {}]}',
        "session-version-text.json": '{"version": "1", "files": []}',
        "settings.json": json.dumps(settings, indent=2),
        "settings-wrong-types.json": '{"studio_name": {"a": 1}, "engineer_name": 12, "logo_path": null}',
        "escapes.json": '{"name": "\\ud83d\\ude00 \\u0000 \\"q\\" \\\\ \\/ \\b\\f\\n\\r\\t", "rules": {}}',
        "lone-surrogate.json": '{"name": "\\ud83d", "id": "\\ude00x"}',
        "numbers.json": '[0, -0, 1e308, -1e-308, 9007199254740993, -9223372036854775809, 1.5e+3, 0.000001]',
        "deep-nesting.json": "[" * 40 + "]" * 40,
        "too-deep.json": "[" * 300 + "]" * 300,
        "bom.json": "\ufeff" + json.dumps(settings),
        "not-json.json": "version: 1\nfiles: []\n",
        "empty.json": "",
        "whitespace.json": " \r\n\t ",
        "trailing-comma.json": '{"version": 1, "files": ["a",],}',
        "platforms-like.json": '{"platforms": [{"name": "P", "lufs": -14, "tp": -1}]}',
        "platforms.json": '{"platforms": [{"name": "Spotify", "reference_lufs": -14}, {"name": "Apple", "reference_lufs": -16}, 3]}',
        "vinyl.json": '{"bass_mono_warn_below": 0.5, "bass_mono_danger_below": 0.2, '
                      '"capacities": {"12_33": {"optimal": 1080, "max": 1320}, "7_45": [], "x": {"max": "9"}}}',
        "keep-file.json": json.dumps({"version": 1, "verdicts": [
            {"given": 1700000000000, "profile": "p", "record": {"file": {"path": "/m/a.wav", "sha256": "ab" * 32},
                                                                 "verdict": "fail", "notes": "n"}},
            {"record": {"file": {"sha256": "short"}}}, [], {"given": "x"}]}),
    }
    out = {name: text.encode("utf-8") for name, text in seeds.items()}
    out["invalid-utf8.json"] = b'{"name": "\xff\xfe\xc3(", "rules": {}}'
    # Patterns (see JsonReadersFuzz.cpp): a prefix, a unit repeated with '#' numbered and a
    # suffix, standing for files of many keys and items; fuzzing raises the counts towards the
    # size limit, while the seeds stay quick to replay.
    def pattern(count, prefix, unit, suffix):
        return b"\xff" + struct.pack(">I", count)[1:] + prefix + b"\x01" + unit + b"\x01" + suffix
    out["many-keys-session.pattern"] = pattern(20000, b"{", b'"unknown_#": #, ',
                                               b'"version": 1, "profile": "p", "files": ["/m/a.wav"]}')
    out["many-keys-profile.pattern"] = pattern(20000, b"{", b'"unknown_#": #, ', b'"id": "p", "rules": {}}')
    out["many-keys-record-metadata.pattern"] = pattern(20000, b'{"metadata": {', b'"info.K#": "v", ',
                                                       b'"isrc": "x"}, "file": {"sha256": "' + b"a" * 64 + b'"}}')
    out["many-keys-keep-file.pattern"] = pattern(10000, b'{"version": 1, "verdicts": [',
                                                 b'{"given": #, "profile": "p", "record": {"file": {"path": "/m/#.wav"}}}, ',
                                                 b'{}]}')
    out["many-keys-vinyl.pattern"] = pattern(10000, b'{"capacities": {', b'"#_33": {"optimal": 1, "max": 2}, ',
                                             b'"12_45": {}}}')
    out["many-keys-settings.pattern"] = pattern(20000, b"{", b'"k#": "#", ', b'"studio_name": "S"}')
    out["utf16.json"] = '{"version": 1, "files": []}'.encode("utf-16")
    return out


def riff_seeds(decoding):
    # The chunk walk takes the file without the extension byte: the WAV and AIFF seeds serve.
    return {name: body[1:] for name, body in decoding.items() if name.startswith(("wav", "aif"))}


def write(target, seeds):
    folder = os.path.join(CORPUS, target)
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    for name, body in sorted(seeds.items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(body)
    print("%s: %d seeds, %d bytes" % (target, len(seeds), sum(len(b) for b in seeds.values())))


def main():
    decoding = decoding_seeds()
    write("fuzz_decoding_front_end", decoding)
    write("fuzz_json_readers", json_seeds())
    write("fuzz_riff_chunk_parser", riff_seeds(decoding))


if __name__ == "__main__":
    main()
