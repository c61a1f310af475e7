#!/usr/bin/env python3
"""Writes the seed corpus of the decoding oracle target (tests/fuzz/corpus/fuzz_decoding_oracle/).

That target's input is not a file but the choices of a generator (see DecodingOracleFuzz.cpp):
the container, the channels, the rate, the length, the sample format, the chunks around the
audio and the damage done to them (for ADTS: which of the streams the target encodes itself, the
tags around it and the damage done to its frames). Each seed here makes one kind of file, whole
or damaged in one way, with a few reads at chosen positions after it, from which the fuzzer
varies.

    python3 tests/fuzz/make_oracle_seeds.py
"""

import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = os.path.join(HERE, "corpus", "fuzz_decoding_oracle")

WAV, AIFF, CAF, ADTS = 0, 1, 2, 3
READS = struct.pack("<8H", 0, 700, 37, 97, 300, 2, 65535, 12)
# Reads past the decoder's run-in after a seek, for the longest ADTS stream (about 25,000 frames).
FAR_READS = struct.pack("<10H", 20000, 500, 17100, 300, 5, 511, 24100, 200, 12000, 100)


def head(container, channels, rate_index, frames):
    return bytes([container, channels - 1, rate_index]) + struct.pack("<H", frames)


def wav(name, channels=2, frames=300, sample=1, leading=(), trailing=(), riff=0, any_riff=0,
        data=0, trailing_damage=0, leading_damage=0, cut=0, bad_align=False, extensible=False):
    kinds = list(leading) + [0] * (2 - len(leading)) + list(trailing) + [0] * (2 - len(trailing))
    body = head(WAV, channels, 2, frames)
    body += bytes([sample | (0x40 if extensible else 0)]) + struct.pack("<I", 0x9E3779B9)
    body += bytes([len(leading), len(trailing)] + kinds + [riff]) + struct.pack("<I", any_riff)
    body += bytes([data])
    if trailing:
        body += bytes([trailing_damage])
    if leading:
        body += bytes([leading_damage])
    body += bytes([cut, 7 if bad_align else 0])
    return name, body + READS


def aiff(name, kind=1, channels=2, frames=300, leading=(), trailing=(), form=0, any_form=0,
         frames_mode=0, any_frames=0, sound=0, trailing_damage=0, cut=0):
    kinds = list(leading) + [0] * (2 - len(leading)) + list(trailing) + [0] * (2 - len(trailing))
    body = head(AIFF, channels, 1, frames)
    body += bytes([kind]) + struct.pack("<I", 0x2545F491)
    body += bytes([len(leading), len(trailing)] + kinds + [form]) + struct.pack("<I", any_form)
    body += bytes([frames_mode]) + struct.pack("<I", any_frames) + bytes([sound])
    if trailing:
        body += bytes([trailing_damage])
    body += bytes([cut])
    return name, body + READS


def caf(name, kind=0, channels=2, frames=300, info=False, data=0, cut=0):
    body = head(CAF, channels, 1, frames)
    body += bytes([kind]) + struct.pack("<I", 0x1234567)
    body += bytes([1 if info else 0, data])
    body += bytes([3, cut]) if cut else bytes([0])
    return name, body + READS


def adts(name, channels=2, rate_index=1, length=2, front=0, tag=0, reach=0, back=0, damage=0,
         victim=0, amount=0, inserted=b""):
    """length: 0, 1 or 2 for the short, middle and long stream; front: ID3v2 tag none, true,
    into the audio, past the end; back: nothing, ID3v1, APE, both; damage as in buildAdts."""
    body = head(ADTS, channels, rate_index, length)
    body += bytes([front, tag]) + struct.pack("<H", reach) + bytes([back, damage])
    body += struct.pack("<H", victim) + bytes([amount]) + inserted
    return name, body + FAR_READS


def seeds():
    yield wav("wav-u8-mono", channels=1, sample=0)
    yield wav("wav-s16-stereo")
    yield wav("wav-s24-3ch", channels=3, sample=2)
    yield wav("wav-s32-extensible", sample=3, extensible=True)
    yield wav("wav-f32", sample=4)
    yield wav("wav-chunks-around", leading=(0, 3), trailing=(1, 4))
    yield wav("wav-streamed-riff-and-data", riff=2, data=2, trailing=(0,))
    yield wav("wav-streamed-data-then-list", data=2, trailing=(0, 1))
    yield wav("wav-riff-0-data-0-then-id3", riff=1, data=1, trailing=(1,))
    yield wav("wav-empty-data-then-junk-past-end", frames=0, data=1, trailing=(2,), trailing_damage=1)
    yield wav("wav-empty-data-then-list-cut", frames=0, data=1, trailing=(0,), cut=6)
    yield wav("wav-empty-data-streamed-then-junk-past-end", frames=0, riff=2, data=1, trailing=(2,),
              trailing_damage=1)
    yield wav("wav-data-0-inside-riff", data=1)
    yield wav("wav-data-past-end", data=3)
    yield wav("wav-cut-in-audio", cut=40)
    yield wav("wav-leading-chunk-damaged", leading=(0,), leading_damage=2)
    yield wav("wav-trailing-chunk-short", trailing=(0, 2), trailing_damage=2)
    yield wav("wav-any-riff-size", riff=3, any_riff=100)
    yield wav("wav-bad-block-align", bad_align=True)
    yield aiff("aiff-s8-mono", kind=0, channels=1)
    yield aiff("aiff-s16")
    yield aiff("aiff-s24", kind=2)
    yield aiff("aiff-s32", kind=3)
    yield aiff("aifc-none", kind=4)
    yield aiff("aifc-sowt", kind=5)
    yield aiff("aifc-fl32", kind=6)
    yield aiff("aifc-twos-24", kind=7)
    yield aiff("aiff-chunks-around", leading=(0, 4), trailing=(1, 2))
    yield aiff("aiff-frames-one-more", frames_mode=1)
    yield aiff("aiff-frames-one-fewer", frames_mode=2)
    yield aiff("aiff-sound-past-end", sound=1, trailing=(0,))
    yield aiff("aiff-sound-short", sound=2)
    yield aiff("aiff-sound-offset", sound=3, any_form=3)
    yield aiff("aiff-form-size-0", form=1)
    yield aiff("aiff-trailing-past-end", trailing=(1,), trailing_damage=1)
    yield aiff("aiff-cut", cut=30)
    yield aiff("aiff-no-audio", frames=0)
    yield caf("caf-s16-be")
    yield caf("caf-s16-le", kind=1)
    yield caf("caf-s24", kind=2)
    yield caf("caf-f32", kind=3, channels=1)
    yield caf("caf-s32-le", kind=5, channels=3)
    yield caf("caf-info-after", info=True)
    yield caf("caf-data-unstated", data=1)
    yield caf("caf-data-past-end", data=2)
    yield caf("caf-cut", cut=20)
    yield caf("caf-no-audio", frames=0)
    # Found by the fuzzer: a 16-bit CAF stating one frame, cut inside its edit count.
    yield "caf-cut-before-its-first-packet", bytes.fromhex("02a5000100666c36352700002b03")
    yield adts("adts-stereo")
    yield adts("adts-mono-short", channels=1, rate_index=0, length=0)
    yield adts("adts-3ch-96k-middle", channels=3, rate_index=3, length=1)
    yield adts("adts-id3v2-in-front", front=1, tag=8)
    yield adts("adts-id3v2-size-into-audio", front=2, tag=9, reach=300)
    yield adts("adts-id3v2-size-past-end", front=3)
    yield adts("adts-id3v1-after", back=1, tag=0x80)
    yield adts("adts-ape-after", back=2)
    yield adts("adts-ape-and-id3v1-after", front=1, back=3)
    yield adts("adts-cut-in-last-frame", damage=1, victim=24, amount=40)  # of 25 frames
    yield adts("adts-cut-in-a-frame", damage=1, victim=5, amount=3)
    yield adts("adts-bytes-between-frames", damage=2, victim=4, amount=9, inserted=b"junk bytes")
    yield adts("adts-bytes-cut-from-a-frame", damage=3, victim=6, amount=20, reach=50)
    yield adts("adts-frame-length-longer", damage=4, victim=7, amount=5)
    yield adts("adts-frame-length-shorter", damage=4, victim=7, amount=0x85)
    yield adts("adts-sync-broken", damage=5, victim=8, amount=9)
    yield adts("adts-rate-index-changed", damage=6, victim=9, amount=0)
    yield adts("adts-channels-changed", damage=7, victim=10, amount=1)
    yield adts("adts-id3v2-between-frames", damage=8, victim=12, amount=7)
    # Found by the fuzzer: reads after a seek past a tag between frames, and a leading tag whose
    # size takes in the first frame, with a whole tag after that frame.
    yield "adts-seek-past-a-tag-mono", bytes.fromhex(
        "03000080004900004746860000e04b00b9b0bb4b4b4b4b4b4b4b4b4b4b4bec4b4b05")
    yield "adts-seek-past-a-tag-3ch", bytes.fromhex(
        "070204002c000001fd5050afafaf50b0afafafb7505050505000010100")
    yield "adts-seek-past-a-tag-stereo", bytes.fromhex(
        "030101020001000101012c01feffffd30691585858585858585858f44525003200000003000000")
    yield "adts-leading-tag-claims-the-first-frame", bytes.fromhex("ffff2a2a2a2a2a2a2a002cff2a5b044c00")


def main():
    if os.path.isdir(FOLDER):
        shutil.rmtree(FOLDER)
    os.makedirs(FOLDER)
    for name, body in seeds():
        with open(os.path.join(FOLDER, name), "wb") as f:
            f.write(body)


if __name__ == "__main__":
    main()
