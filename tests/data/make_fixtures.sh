#!/usr/bin/env bash
# Regenerates the audio fixtures in tests/data/fixtures/ with real encoders.
#
# Everything is derived from one synthetic one-second stereo tone so that a re-run
# gives the same bytes wherever the encoder allows it: ffmpeg runs with bit-exact
# flags and without copied metadata, Ogg streams get fixed serial numbers, no tool is
# asked to write a date, and images are stripped of their time stamps.
#
# Needs (Debian 12): lame flac vorbis-tools opus-tools ffmpeg wavpack musepack-tools
# libjmac-java default-jre python3-mutagen imagemagick.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$here/fixtures
py=/usr/bin/python3
jmac=/usr/share/java/jmac.jar
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
# Output options that keep ffmpeg from stamping versions, times or random ids.
ffx=(-map_metadata -1 -fflags +bitexact -flags:a +bitexact)

made() {
  printf '  %-26s %7d bytes\n' "$1" "$(stat -c %s "$out/$1")"
}

# Common tag values; the tests compare against these.
TITLE="Test Tone"
ARTIST="Test Artist"
ALBUM="Test Album"
YEAR="2021"
TRACK="3"
TRACKTOTAL="12"
GENRE="Rock"

echo "Generating fixtures into $out"

# --- Source audio --------------------------------------------------------------------
# 44100 frames (1000 ms), 44.1 kHz, 16-bit stereo: 440 Hz left, 660 Hz right.
src=$tmp/src.wav
"$py" - "$src" <<'EOF'
import math, struct, sys, wave
rate, frames = 44100, 44100
data = bytearray()
for i in range(frames):
    l = int(round(8000 * math.sin(2 * math.pi * 440 * i / rate)))
    r = int(round(8000 * math.sin(2 * math.pi * 660 * i / rate)))
    data += struct.pack('<hh', l, r)
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(bytes(data))
EOF

# --- Pictures ------------------------------------------------------------------------
png_nodate=(-define "png:exclude-chunks=date,time")
convert -size 64x64 gradient:'#c03020-#2040c0' -strip -quality 85 "$out/cover.jpg"
made cover.jpg
convert -size 32x32 gradient:'#20a040-#f0e020' -strip "${png_nodate[@]}" "$out/cover.png"
made cover.png
# Some structure so the big one is a realistic (but still small) JPEG to rescale.
convert -size 800x800 gradient:'#102060-#e0a040' \
  \( -size 800x800 radial-gradient:'#ffffff-#000000' \) -compose multiply -composite \
  -strip -quality 60 "$out/big_cover.jpg"
made big_cover.jpg
cover=$out/cover.jpg

# --- MPEG audio ----------------------------------------------------------------------
# lame writes no date; its LAME/Info header only holds encoder settings and CRCs.
lame --quiet --noreplaygain -b 128 "$src" "$out/mp3_cbr.mp3"
made mp3_cbr.mp3
lame --quiet --noreplaygain -V 4 "$src" "$out/mp3_vbr.mp3"
made mp3_vbr.mp3
lame --quiet --noreplaygain -m m --resample 22.05 -b 32 "$src" "$out/mp3_mpeg2.mp3"
made mp3_mpeg2.mp3
lame --quiet --noreplaygain -m m --resample 11.025 -b 16 "$src" "$out/mp3_mpeg25.mp3"
made mp3_mpeg25.mp3
# At these low CBR rates the first frame is too small for lame's Info header, so the two
# files above have none; this VBR one carries a Xing header in an MPEG-2 mono frame.
lame --quiet --noreplaygain -m m --resample 22.05 -V 6 "$src" "$out/mp3_mpeg2_vbr.mp3"
made mp3_mpeg2_vbr.mp3
lame --quiet --noreplaygain -t -b 64 --resample 44.1 "$src" "$out/mp3_notag_noxing.mp3"
made mp3_notag_noxing.mp3
# mp3_vbri.mp3 is not made: no encoder packaged in Debian writes a VBRI header.

# ID3v1.1 tag: 128 bytes at the end of the file.
id3v1() {
  "$py" - "$1" <<'EOF'
import sys
def field(text, size):
    raw = text.encode('latin-1')
    assert len(raw) <= size
    return raw + b'\0' * (size - len(raw))
tag = (b'TAG' + field('Test Tone', 30) + field('Test Artist', 30) + field('Test Album', 30)
       + field('2021', 4) + field('ID3v1 comment', 28) + b'\0' + bytes([7]) + bytes([17]))
assert len(tag) == 128
with open(sys.argv[1], 'ab') as f:
    f.write(tag)
EOF
}
cp "$out/mp3_cbr.mp3" "$out/mp3_id3v1.mp3"
id3v1 "$out/mp3_id3v1.mp3"
made mp3_id3v1.mp3

# ID3v2.2: mutagen cannot write it, so the tag is assembled here frame by frame
# (3-byte ids, 3-byte big-endian sizes, no unsynchronisation, 128 bytes padding).
cp "$out/mp3_cbr.mp3" "$tmp/audio.mp3"
"$py" - "$tmp/audio.mp3" "$out/mp3_id3v22.mp3" "$cover" <<'EOF'
import sys
audio, dest, cover = sys.argv[1:4]
def frame(fid, body):
    return fid + len(body).to_bytes(3, 'big') + body
def text(fid, value):
    return frame(fid, b'\0' + value.encode('latin-1'))
pic = open(cover, 'rb').read()
frames = b''.join([
    text(b'TT2', 'Test Tone'),
    text(b'TP1', 'Test Artist'),
    text(b'TAL', 'Test Album'),
    text(b'TYE', '2021'),
    text(b'TRK', '3/12'),
    text(b'TCO', '(17)'),
    frame(b'COM', b'\0' + b'eng' + b'\0' + b'ID3v2.2 comment'),
    frame(b'TXX', b'\0' + b'FIXTURE' + b'\0' + b'id3v22'),
    # encoding, image format, picture type 3 (front cover), description, data
    frame(b'PIC', b'\0' + b'JPG' + bytes([3]) + b'front\0' + pic),
])
body = frames + b'\0' * 128
size = len(body)
syncsafe = bytes([(size >> 21) & 0x7f, (size >> 14) & 0x7f, (size >> 7) & 0x7f, size & 0x7f])
with open(dest, 'wb') as f:
    f.write(b'ID3\x02\x00\x00' + syncsafe + body + open(audio, 'rb').read())
EOF
made mp3_id3v22.mp3

# ID3v2.3 (UTF-16 with BOM, Cyrillic title, genre as a reference "(17)") and
# ID3v2.4 (UTF-8, text genre), both written by mutagen with fixed padding.
id3v2() {
  "$py" - "$@" <<'EOF'
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, TRCK, TCON, COMM, TXXX, APIC
path, version, cover = sys.argv[1], int(sys.argv[2]), sys.argv[3]
enc = 1 if version == 3 else 3
title = 'Тестовый тон' if version == 3 else 'Test Tone ✓ Ünicode'
genre = '(17)' if version == 3 else 'Rock'
tags = ID3()
tags.add(TIT2(encoding=enc, text=[title]))
tags.add(TPE1(encoding=enc, text=['Test Artist']))
tags.add(TALB(encoding=enc, text=['Test Album']))
tags.add(TDRC(encoding=enc, text=['2021']))
tags.add(TRCK(encoding=enc, text=['3/12']))
tags.add(TCON(encoding=enc, text=[genre]))
tags.add(COMM(encoding=enc, lang='eng', desc='', text=['ID3v2.%d comment' % version]))
tags.add(TXXX(encoding=enc, desc='FIXTURE', text=['id3v2%d' % version]))
tags.add(APIC(encoding=enc, mime='image/jpeg', type=3, desc='front',
              data=open(cover, 'rb').read()))
tags.save(path, v1=0, v2_version=version, padding=lambda info: 256)
EOF
}
cp "$out/mp3_cbr.mp3" "$out/mp3_id3v23.mp3"
id3v2 "$out/mp3_id3v23.mp3" 3 "$cover"
made mp3_id3v23.mp3
cp "$out/mp3_cbr.mp3" "$out/mp3_id3v24.mp3"
id3v2 "$out/mp3_id3v24.mp3" 4 "$cover"
made mp3_id3v24.mp3

# APEv2 (with a binary front cover item) followed by an ID3v1 tag.
cp "$out/mp3_cbr.mp3" "$out/mp3_apev2.mp3"
"$py" - "$out/mp3_apev2.mp3" "$cover" <<'EOF'
import sys
from mutagen.apev2 import APEv2, APEValue, BINARY
path, cover = sys.argv[1:3]
tag = APEv2()
tag['Title'] = 'Test Tone'
tag['Artist'] = 'Test Artist'
tag['Album'] = 'Test Album'
tag['Year'] = '2021'
tag['Track'] = '3/12'
# Binary cover items hold a file name, a zero byte, then the image.
tag['Cover Art (Front)'] = APEValue(b'cover.jpg\0' + open(cover, 'rb').read(), BINARY)
tag.save(path)
EOF
id3v1 "$out/mp3_apev2.mp3"
made mp3_apev2.mp3

# --- Ogg -----------------------------------------------------------------------------
oggenc --quiet -q 0 --serial 12345 -t "$TITLE" -a "$ARTIST" -l "$ALBUM" -d "$YEAR" \
  -N "$TRACK" -G "$GENRE" -o "$out/vorbis.ogg" "$src"
made vorbis.ogg
opusenc --quiet --serial 12346 --bitrate 32 --title "$TITLE" --artist "$ARTIST" \
  --album "$ALBUM" --date "$YEAR" --tracknumber "$TRACK" --genre "$GENRE" \
  --picture "3||front||$cover" "$src" "$out/opus.opus"
made opus.opus
# Speex only supports 8/16/32 kHz; ffmpeg's Ogg muxer uses fixed serials when bit-exact.
"${ff[@]}" -i "$src" -ac 1 -ar 16000 -c:a libspeex "${ffx[@]}" \
  -metadata title="$TITLE" -metadata artist="$ARTIST" -metadata album="$ALBUM" \
  -f ogg "$out/speex.spx"
made speex.spx

# --- FLAC ----------------------------------------------------------------------------
flac --silent --force -8 --tag=TITLE="$TITLE" --tag=ARTIST="$ARTIST" --tag=ALBUM="$ALBUM" \
  --tag=DATE="$YEAR" --tag=TRACKNUMBER="$TRACK" --tag=GENRE="$GENRE" \
  --picture="3|image/jpeg|front||$cover" -o "$out/flac.flac" "$src"
made flac.flac
flac --silent --force -8 --padding=4096 -o "$out/flac_plain.flac" "$src"
made flac_plain.flac

# --- MP4 / ADTS ----------------------------------------------------------------------
mp4tags=(-metadata title="$TITLE" -metadata artist="$ARTIST" -metadata album="$ALBUM"
  -metadata date="$YEAR" -metadata track="$TRACK/$TRACKTOTAL" -metadata genre="$GENRE")
# The picture becomes the covr atom, not a video track.
"${ff[@]}" -i "$src" -i "$cover" -map 0:a -map 1:v -c:a aac -b:a 64k -c:v copy \
  -disposition:v:0 attached_pic "${ffx[@]}" "${mp4tags[@]}" -f mp4 "$out/aac.m4a"
made aac.m4a
"${ff[@]}" -i "$src" -i "$cover" -map 0:a -map 1:v -c:a aac -b:a 64k -c:v copy \
  -disposition:v:0 attached_pic "${ffx[@]}" "${mp4tags[@]}" -movflags +faststart \
  -f mp4 "$out/aac_moov_first.m4a"
made aac_moov_first.m4a
"${ff[@]}" -i "$src" -t 0.3 -ac 1 -c:a alac "${ffx[@]}" -metadata title="$TITLE" \
  -metadata artist="$ARTIST" -f ipod "$out/alac.m4a"
made alac.m4a
"${ff[@]}" -i "$src" -c:a aac -b:a 64k "${ffx[@]}" -f adts "$out/aac.aac"
made aac.aac

# --- Others --------------------------------------------------------------------------
"${ff[@]}" -i "$src" -c:a wmav2 -b:a 64k "${ffx[@]}" -metadata title="$TITLE" \
  -metadata artist="$ARTIST" -metadata album="$ALBUM" -f asf "$out/wma.wma"
made wma.wma
"${ff[@]}" -i "$src" -c:a tta "${ffx[@]}" -f tta "$out/tta.tta"
made tta.tta

wavpack -q -y -w "Title=$TITLE" -w "Artist=$ARTIST" -w "Album=$ALBUM" -w "Year=$YEAR" \
  -w "Track=$TRACK/$TRACKTOTAL" -w "Genre=$GENRE" "$src" -o "$out/wavpack.wv"
made wavpack.wv
wavpack -q -y "$src" -o "$out/wavpack_plain.wv"
made wavpack_plain.wv

mpcenc --silent --overwrite --quality 2 --tag "Title=$TITLE" --tag "Artist=$ARTIST" \
  --tag "Album=$ALBUM" --tag "Year=$YEAR" --tag "Track=$TRACK" "$src" "$out/musepack.mpc"
made musepack.mpc

# jmac's command line: c2 = "normal" compression (level 2000).
java -jar "$jmac" c2 "$src" "$out/monkey.ape" >/dev/null
made monkey.ape

# OptimFROG: no encoder is packaged, so only the container is built here. Blocks are
# "id, 32-bit little-endian length, data". The main block ("OFR ", length 15) holds:
#   total samples 88200 (48-bit, counted over all channels: 44100 frames x 2 = 1000 ms),
#   sample type 3 (signed 16-bit), channel configuration 1 (stereo), sample rate 44100,
#   encoder id 0x0140 (version 4.520: upper 12 bits = version - 4500, low 4 bits 0),
#   compression 8 (8 * mode + speed: mode 1 "normal", speed 0 "1x").
# It is followed by a HEAD block with the 44-byte WAV header of the source and a COMP
# block of 256 placeholder bytes: the file parses, but its audio cannot be decoded.
"$py" - "$src" "$out/optimfrog.ofr" <<'EOF'
import struct, sys
src, dest = sys.argv[1:3]
wav_header = open(src, 'rb').read(44)
samples = 44100 * 2
main = (samples.to_bytes(6, 'little') + bytes([3, 1]) + struct.pack('<I', 44100)
        + struct.pack('<H', (4520 - 4500) << 4) + bytes([8]))
assert len(main) == 15
def block(fid, data):
    return fid + struct.pack('<I', len(data)) + data
payload = bytes((i * 37 + 11) & 0xff for i in range(256))
with open(dest, 'wb') as f:
    f.write(block(b'OFR ', main) + block(b'HEAD', wav_header) + block(b'COMP', payload))
EOF
made optimfrog.ofr

# --- README with facts measured from the files ---------------------------------------
"$py" "$here/describe_fixtures.py" "$out"
echo "  README.md"
printf 'Total: %s bytes\n' "$(du -cb "$out" | tail -1 | cut -f1)"
