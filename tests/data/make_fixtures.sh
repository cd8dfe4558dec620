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
# id3v1 FILE [TITLE ARTIST ALBUM YEAR COMMENT TRACK GENRE]
id3v1() {
  "$py" - "$@" <<'EOF'
import sys
values = sys.argv[2:] or ['Test Tone', 'Test Artist', 'Test Album', '2021', 'ID3v1 comment', '7', '17']
title, artist, album, year, comment, track, genre = values
def field(text, size):
    raw = text.encode('latin-1')
    assert len(raw) <= size
    return raw + b'\0' * (size - len(raw))
tag = (b'TAG' + field(title, 30) + field(artist, 30) + field(album, 30)
       + field(year, 4) + field(comment, 28) + b'\0' + bytes([int(track)]) + bytes([int(genre)]))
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

# --- Files that show known writer faults ----------------------------------------------
# Each holds what a careless writer loses or breaks: the preservation test
# (tests/contract) writes to every one of them. Tags come from mutagen, never from our
# own writer, which is the thing under test. Audio is a quarter second where the encoder
# is ours to choose, the MP3s reuse mp3_cbr.mp3. They live in faults/, apart from the
# fixtures that other tests expect to be plain, well-formed files.
faults=$out/faults
mkdir -p "$faults"
short=$tmp/short.wav
"${ff[@]}" -i "$src" -t 0.25 -c:a pcm_s16le "${ffx[@]}" "$short"

# apev2 FILE KEY=VALUE...: an APEv2 tag (header and footer) appended by mutagen.
apev2() {
  "$py" - "$@" <<'EOF'
import sys
from mutagen.apev2 import APEv2
tag = APEv2()
for item in sys.argv[2:]:
    key, _, value = item.partition('=')
    tag[key] = value
tag.save(sys.argv[1])
EOF
}
ape_items=("Artist=Ape Artist" "Album=Ape Album" "Track=4/9" "Genre=Jazz" "Year=2019")

wavpack -q -y "$short" -o "$faults/wavpack_ape.wv"
apev2 "$faults/wavpack_ape.wv" "${ape_items[@]}"
made faults/wavpack_ape.wv
java -jar "$jmac" c2 "$short" "$faults/monkey_ape.ape" >/dev/null
apev2 "$faults/monkey_ape.ape" "${ape_items[@]}"
made faults/monkey_ape.ape
mpcenc --silent --overwrite --quality 2 "$short" "$faults/musepack_ape.mpc"
apev2 "$faults/musepack_ape.mpc" "${ape_items[@]}"
made faults/musepack_ape.mpc
"${ff[@]}" -i "$short" -c:a tta "${ffx[@]}" -f tta "$faults/tta_ape.tta"
apev2 "$faults/tta_ape.tta" "${ape_items[@]}"
made faults/tta_ape.tta
# APEv2 and an ID3v1 tag that disagree on everything but the title.
wavpack -q -y "$short" -o "$faults/wavpack_ape_id3v1.wv"
apev2 "$faults/wavpack_ape_id3v1.wv" "Title=Two Tags" "${ape_items[@]}"
id3v1 "$faults/wavpack_ape_id3v1.wv" "Two Tags" "V1 Artist" "V1 Album" "1999" "V1 comment" 2 17
made faults/wavpack_ape_id3v1.wv

# ID3v2.3 and an ID3v1 tag whose artist, album and comment differ.
cp "$out/mp3_cbr.mp3" "$faults/mp3_id3v23_id3v1.mp3"
"$py" - "$faults/mp3_id3v23_id3v1.mp3" <<'EOF'
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, COMM
tags = ID3()
tags.add(TIT2(encoding=1, text=['Two Tags']))
tags.add(TPE1(encoding=1, text=['V2 Artist']))
tags.add(TALB(encoding=1, text=['V2 Album']))
tags.add(TRCK(encoding=1, text=['1']))
tags.add(COMM(encoding=1, lang='eng', desc='', text=['V2 comment']))
tags.save(sys.argv[1], v1=0, v2_version=3, padding=lambda info: 64)
EOF
id3v1 "$faults/mp3_id3v23_id3v1.mp3" "Two Tags" "V1 Artist" "V1 Album" "1999" "V1 comment" 2 17
made faults/mp3_id3v23_id3v1.mp3

# ID3v2.4 plus an APEv2 tag with items the ID3v2 tag lacks (one of them MOOD).
cp "$out/mp3_cbr.mp3" "$faults/mp3_id3v2_apev2.mp3"
"$py" - "$faults/mp3_id3v2_apev2.mp3" <<'EOF'
import sys
from mutagen.id3 import ID3, TIT2, TPE1
tags = ID3()
tags.add(TIT2(encoding=3, text=['Both Containers']))
tags.add(TPE1(encoding=3, text=['Id3 Artist']))
tags.save(sys.argv[1], v1=0, v2_version=4, padding=lambda info: 64)
EOF
apev2 "$faults/mp3_id3v2_apev2.mp3" "Title=Both Containers" "Album=Ape Album" "Mood=Mellow" "Label=Ape Label" \
  "Catalog=APE-001"
made faults/mp3_id3v2_apev2.mp3

# APEv2 only: a two-value item and a binary picture of the artist (not a front cover).
cp "$out/mp3_cbr.mp3" "$faults/mp3_apev2_multi.mp3"
"$py" - "$faults/mp3_apev2_multi.mp3" "$cover" <<'EOF'
import sys
from mutagen.apev2 import APEv2, APEValue, BINARY
path, cover = sys.argv[1:3]
tag = APEv2()
tag['Title'] = 'Multi Value'
tag['Artist'] = 'piman\0jzig'
tag['Album'] = 'Ape Album'
tag['Cover Art (Artist)'] = APEValue(b'artist.jpg\0' + open(cover, 'rb').read(), BINARY)
tag.save(path)
EOF
made faults/mp3_apev2_multi.mp3

# ID3v2.4 with the frames writers tend to lose or mangle.
cp "$out/mp3_cbr.mp3" "$faults/mp3_id3v24_rich.mp3"
"$py" - "$faults/mp3_id3v24_rich.mp3" <<'EOF'
import sys
from mutagen.id3 import (ID3, CHAP, COMM, TALB, TCMP, TDRC, TIPL, TIT2, TKEY, TLAN, TMCL, TPE1,
                         TSO2, TXXX, USLT, WXXX)
tags = ID3()
for frame in [
    TIT2(encoding=3, text=['Rich Frames']),
    TPE1(encoding=3, text=['Artist One', 'Artist Two']),
    TALB(encoding=3, text=['Rich Album']),
    TDRC(encoding=3, text=['2021-05-06']),
    TIPL(encoding=3, people=[['producer', 'Pat Producer'], ['engineer', 'Eve Engineer']]),
    TMCL(encoding=3, people=[['guitar', 'Gil Guitar']]),
    COMM(encoding=3, lang='deu', desc='', text=['Ein Kommentar']),
    TXXX(encoding=3, desc='MOOD', text=['Mellow']),
    TKEY(encoding=3, text=['Am']),
    TSO2(encoding=3, text=['Sort Band']),
    TLAN(encoding=3, text=['deu']),
    TCMP(encoding=3, text=['0']),
    # Described frames first, then the ones with an empty description.
    USLT(encoding=3, lang='deu', desc='Strophe', text='Erste Zeile'),
    USLT(encoding=3, lang='deu', desc='', text='Zweite Zeile'),
    WXXX(encoding=3, desc='Shop', url='http://example.com/shop'),
    WXXX(encoding=3, desc='', url='http://example.com/'),
    # A sub-frame of 128 bytes or more: its size differs between plain and syncsafe.
    CHAP(element_id='chp0', start_time=0, end_time=500, start_offset=0xFFFFFFFF,
         end_offset=0xFFFFFFFF, sub_frames=[TIT2(encoding=3, text=['Chapter ' + 'x' * 140])]),
]:
    tags.add(frame)
tags.save(sys.argv[1], v1=0, v2_version=4, padding=lambda info: 64)

# mutagen puts the frames with an empty description first; move them after the others.
data = bytearray(open(sys.argv[1], 'rb').read())
def syncsafe(b):
    return (b[0] << 21) | (b[1] << 14) | (b[2] << 7) | b[3]
size, pos, frames = syncsafe(data[6:10]), 10, []
while pos < 10 + size and data[pos] != 0:
    n = syncsafe(data[pos + 4:pos + 8])
    frames.append(bytes(data[pos:pos + 10 + n]))
    pos += 10 + n
def undescribed(frame):
    fid, body = frame[:4], frame[10:]
    return (fid == b'USLT' and body[4] == 0) or (fid == b'WXXX' and body[1] == 0)
ordered = [f for f in frames if not undescribed(f)] + [f for f in frames if undescribed(f)]
data[10:pos] = b''.join(ordered)
open(sys.argv[1], 'wb').write(data)
EOF
made faults/mp3_id3v24_rich.mp3

# APEv2, then a Lyrics3v2 block, then ID3v1: the APEv2 footer is not where the ID3v1
# tag suggests.
cp "$out/mp3_cbr.mp3" "$faults/mp3_apev2_lyrics3.mp3"
apev2 "$faults/mp3_apev2_lyrics3.mp3" "Title=Lyrics Three" "Artist=Ape Artist" "Album=Ape Album"
"$py" - "$faults/mp3_apev2_lyrics3.mp3" <<'EOF'
import sys
def field(fid, text):
    raw = text.encode('latin-1')
    return fid + b'%05d' % len(raw) + raw
body = b'LYRICSBEGIN' + field(b'IND', '10') + field(b'LYR', 'First line\r\nSecond line') \
    + field(b'INF', 'Lyrics3 block')
with open(sys.argv[1], 'ab') as f:
    f.write(body + b'%06d' % len(body) + b'LYRICS200')
EOF
id3v1 "$faults/mp3_apev2_lyrics3.mp3" "Lyrics Three" "Ape Artist" "Ape Album" "2020" "" 5 17
made faults/mp3_apev2_lyrics3.mp3

# Comments readers and writers tend to merge, rename or drop.
xiph_rich() {
  "$py" - "$1" <<'EOF'
import sys
import mutagen
f = mutagen.File(sys.argv[1])
f.tags.clear()
for key, value in [('TITLE', 'Rich Comments'), ('ARTIST', 'Artist One'), ('ARTIST', 'Artist Two'),
                   ('ALBUMARTIST', 'Band One'), ('ALBUMARTIST', 'Band Two'), ('ALBUM', 'Rich Album'),
                   ('ENSEMBLE', 'The Ensemble'), ('BAND', 'The Band'), ('DESCRIPTION', 'A description'),
                   ('COMMENT', 'A comment'), ('ENCODER', 'Some Encoder 1.0'), ('LOCATION', 'Berlin'),
                   ('VERSION', 'Radio Edit'), ('COMPILATION', '0'), ('MOOD', 'Mellow')]:
    f.tags.append((key, value))
f.save()
EOF
}
oggenc --quiet -q 0 --serial 12347 -o "$faults/vorbis_rich.ogg" "$short"
xiph_rich "$faults/vorbis_rich.ogg"
made faults/vorbis_rich.ogg
flac --silent --force -8 --padding=1024 -o "$faults/flac_rich.flac" "$short"
xiph_rich "$faults/flac_rich.flac"
made faults/flac_rich.flac

# FLAC with two VORBIS_COMMENT blocks, the second after a PADDING block.
flac --silent --force -8 --padding=256 --tag=TITLE="First Block" --tag=ARTIST="Block Artist" \
  -o "$tmp/two_vc.flac" "$short"
"$py" - "$tmp/two_vc.flac" "$faults/flac_two_vc.flac" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
vendor = b'second block'
comments = [b'ALBUM=Second Block', b'MOOD=Mellow']
body = struct.pack('<I', len(vendor)) + vendor + struct.pack('<I', len(comments))
body += b''.join(struct.pack('<I', len(c)) + c for c in comments)
pos, blocks = 4, []
while True:
    last = data[pos] & 0x80
    size = int.from_bytes(data[pos + 1:pos + 4], 'big')
    blocks.append(bytearray(data[pos:pos + 4 + size]))
    pos += 4 + size
    if last:
        break
for b in blocks:
    b[0] &= 0x7F
blocks.append(bytearray(bytes([4]) + len(body).to_bytes(3, 'big') + body))
blocks[-1][0] |= 0x80
open(sys.argv[2], 'wb').write(data[:4] + b''.join(blocks) + data[pos:])
EOF
made faults/flac_two_vc.flac

# FLAC whose VORBIS_COMMENT header states a length 16 bytes too long: the block seems to
# run into the PADDING block after it, whose header is then read from inside its zeros.
flac --silent --force -8 --padding=256 --tag=TITLE="Wrong Length" --tag=ARTIST="Length Artist" \
  -o "$tmp/bad_length.flac" "$short"
"$py" - "$tmp/bad_length.flac" "$faults/flac_bad_vc_length.flac" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
pos = 4
while True:
    kind, size = data[pos] & 0x7F, int.from_bytes(data[pos + 1:pos + 4], 'big')
    if kind == 4:
        data[pos + 1:pos + 4] = (size + 16).to_bytes(3, 'big')
        break
    assert not data[pos] & 0x80, 'no VORBIS_COMMENT block'
    pos += 4 + size
open(sys.argv[2], 'wb').write(data)
EOF
made faults/flac_bad_vc_length.flac

# MP4: an item with two values (two data atoms in ©ART), cpil 0, a freeform MOOD.
"${ff[@]}" -i "$short" -c:a aac -b:a 64k "${ffx[@]}" -f mp4 "$faults/m4a_rich.m4a"
"$py" - "$faults/m4a_rich.m4a" <<'EOF'
import sys
from mutagen.mp4 import MP4, MP4FreeForm
f = MP4(sys.argv[1])
f['\u00a9nam'] = ['Rich Atoms']
f['\u00a9ART'] = ['Artist One', 'Artist Two']
f['\u00a9alb'] = ['Rich Album']
f['cpil'] = False
f['----:com.apple.iTunes:MOOD'] = [MP4FreeForm(b'Mellow')]
f.save()
EOF
made faults/m4a_rich.m4a
# An MP4 file under a name that says MP3.
"${ff[@]}" -i "$short" -c:a aac -b:a 64k "${ffx[@]}" -metadata title="Not An MP3" \
  -metadata artist="$ARTIST" -f mp4 "$faults/m4a_named.mp3"
made faults/m4a_named.mp3

# WMA with one extended attribute only, so that the title sits only in the content
# description. ffmpeg repeats the title there as "title"; that entry is cut out.
"${ff[@]}" -i "$short" -c:a wmav2 -b:a 64k "${ffx[@]}" -metadata title="One Attribute" \
  -metadata genre="$GENRE" -f asf "$tmp/one_ext.wma"
"$py" - "$tmp/one_ext.wma" "$faults/wma_one_ext.wma" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
ext_content = bytes.fromhex('40a4d0d207e3d21197f000a0c95ea850')
file_props = bytes.fromhex('a1dcab8c47a9cf118ee400c00c205365')
u16 = lambda at: int.from_bytes(data[at:at + 2], 'little')
header_size = int.from_bytes(data[16:24], 'little')
pos, cut = 30, 0
while pos < header_size:
    size = int.from_bytes(data[pos + 16:pos + 24], 'little')
    if data[pos:pos + 16] == ext_content:
        at, kept = pos + 26, []
        for _ in range(u16(pos + 24)):
            start = at
            name = data[at + 2:at + 2 + u16(at)].decode('utf-16-le').rstrip('\0')
            at += 2 + u16(at)
            at += 4 + u16(at + 2)
            if name != 'title':
                kept.append(bytes(data[start:at]))
        body = len(kept).to_bytes(2, 'little') + b''.join(kept)
        new = data[pos:pos + 16] + (24 + len(body)).to_bytes(8, 'little') + body
        cut = size - len(new)
        data[pos:pos + size] = new
        break
    pos += size
assert cut > 0, 'no "title" entry to cut'
data[16:24] = (header_size - cut).to_bytes(8, 'little')
pos = data.index(file_props, 30)
size_at = pos + 24 + 16
data[size_at:size_at + 8] = (int.from_bytes(data[size_at:size_at + 8], 'little') - cut).to_bytes(8, 'little')
assert int.from_bytes(data[size_at:size_at + 8], 'little') == len(data)
open(sys.argv[2], 'wb').write(data)
EOF
made faults/wma_one_ext.wma
# WMA with both track attributes: WM/Track counts from zero, WM/TrackNumber from one.
"${ff[@]}" -i "$short" -c:a wmav2 -b:a 64k "${ffx[@]}" -metadata title="Track Numbers" \
  -f asf "$faults/wma_track.wma"
"$py" - "$faults/wma_track.wma" <<'EOF'
import sys
from mutagen.asf import ASF, ASFDWordAttribute, ASFUnicodeAttribute
f = ASF(sys.argv[1])
f['WM/Track'] = [ASFDWordAttribute(5)]
f['WM/TrackNumber'] = [ASFUnicodeAttribute('6/15')]
f.save()
EOF
made faults/wma_track.wma

# --- README with facts measured from the files ---------------------------------------
"$py" "$here/describe_fixtures.py" "$out"
echo "  README.md"
printf 'Total: %s bytes\n' "$(du -cb "$out" | tail -1 | cut -f1)"
