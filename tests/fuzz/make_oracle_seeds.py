#!/usr/bin/env python3
"""Writes the seed corpus of the decoding oracle target (tests/fuzz/corpus/fuzz_decoding_oracle/).

That target's input is not a file but the choices of a generator (see DecodingOracleFuzz.cpp):
the container, the channels, the rate, the length, the sample format, the chunks around the
audio and the damage done to them. Each seed here makes one kind of file, whole or damaged in
one way, with a few reads at chosen positions after it, from which the fuzzer varies.

    python3 tests/fuzz/make_oracle_seeds.py
"""

import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = os.path.join(HERE, "corpus", "fuzz_decoding_oracle")

WAV, AIFF, CAF = 0, 1, 2
READS = struct.pack("<8H", 0, 700, 37, 97, 300, 2, 65535, 12)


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


def main():
    if os.path.isdir(FOLDER):
        shutil.rmtree(FOLDER)
    os.makedirs(FOLDER)
    for name, body in seeds():
        with open(os.path.join(FOLDER, name), "wb") as f:
            f.write(body)


if __name__ == "__main__":
    main()
