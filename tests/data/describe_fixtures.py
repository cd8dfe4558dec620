#!/usr/bin/python3
"""Writes fixtures/README.md: what each fixture is and the facts measured from it.

Called by make_fixtures.sh after generating. The measured values come from ffprobe
and mutagen so that tests can compare our readers against independent ones.
"""
import json
import os
import subprocess
import sys

import mutagen

TAGS_COMMON = 'Title "Test Tone", Artist "Test Artist", Album "Test Album", Year "2021"'
PIC = 'front cover cover.jpg (type 3, image/jpeg, description "front")'

# name -> (format, encoder and parameters, tags and pictures / notes)
FILES = {
    'cover.jpg': ('JPEG 64x64', 'ImageMagick gradient, -strip -quality 85', 'picture for tags'),
    'cover.png': ('PNG 32x32', 'ImageMagick gradient, -strip, no date chunks', 'picture for tags'),
    'big_cover.jpg': ('JPEG 800x800', 'ImageMagick gradient x radial gradient, -strip -quality 60',
                      'large picture for rescale tests'),
    'mp3_cbr.mp3': ('MPEG-1 Layer III', 'lame -b 128 --noreplaygain',
                    'no tags; LAME "Info" header in the first frame'),
    'mp3_vbr.mp3': ('MPEG-1 Layer III', 'lame -V 4 --noreplaygain', 'no tags; "Xing" VBR header'),
    'mp3_mpeg2.mp3': ('MPEG-2 Layer III', 'lame -m m --resample 22.05 -b 32 --noreplaygain',
                      'no tags; no Xing/Info header (lame leaves it out: the 104-byte frame is too small)'),
    'mp3_mpeg25.mp3': ('MPEG-2.5 Layer III', 'lame -m m --resample 11.025 -b 16 --noreplaygain',
                       'no tags; no Xing/Info header (lame leaves it out: the 104-byte frame is too small)'),
    'mp3_mpeg2_vbr.mp3': ('MPEG-2 Layer III', 'lame -m m --resample 22.05 -V 6 --noreplaygain',
                          'no tags; "Xing" VBR header with LAME extension at offset 13 of the first frame'),
    'mp3_notag_noxing.mp3': ('MPEG-1 Layer III', 'lame -t -b 64 --resample 44.1 --noreplaygain',
                             'no tags; no Xing/Info/LAME header (first frame is audio)'),
    'mp3_id3v1.mp3': ('MPEG-1 Layer III', 'mp3_cbr.mp3 + ID3v1.1 appended by the script',
                      'ID3v1.1: ' + TAGS_COMMON + ', Comment "ID3v1 comment", Track 7, Genre 17 (Rock)'),
    'mp3_id3v22.mp3': ('MPEG-1 Layer III', 'mp3_cbr.mp3 + ID3v2.2 assembled byte by byte by the script',
                       'ID3v2.2 (ISO-8859-1, 128 bytes padding): TT2/TP1/TAL/TYE ' + TAGS_COMMON
                       + ', TRK "3/12", TCO "(17)", COM eng "" "ID3v2.2 comment", TXX FIXTURE=id3v22, '
                       'PIC "JPG" type 3 "front" = cover.jpg'),
    'mp3_id3v23.mp3': ('MPEG-1 Layer III', 'mp3_cbr.mp3 + ID3v2.3 by mutagen (padding 256)',
                       'ID3v2.3, all text UTF-16 with BOM: TIT2 "Тестовый тон" (Cyrillic), TPE1 "Test Artist", '
                       'TALB "Test Album", TYER "2021", TRCK "3/12", TCON "(17)", COMM eng "" "ID3v2.3 comment", '
                       'TXXX FIXTURE=id3v23, APIC ' + PIC),
    'mp3_id3v24.mp3': ('MPEG-1 Layer III', 'mp3_cbr.mp3 + ID3v2.4 by mutagen (padding 256)',
                       'ID3v2.4, all text UTF-8: TIT2 "Test Tone ✓ Ünicode", TPE1 "Test Artist", TALB "Test Album", '
                       'TDRC "2021", TRCK "3/12", TCON "Rock", COMM eng "" "ID3v2.4 comment", TXXX FIXTURE=id3v24, '
                       'APIC ' + PIC),
    'mp3_apev2.mp3': ('MPEG-1 Layer III', 'mp3_cbr.mp3 + APEv2 by mutagen + ID3v1.1 appended after it',
                      'APEv2 (header and footer): Title/Artist/Album/Year as above, Track "3/12", '
                      'binary "Cover Art (Front)" = "cover.jpg\\0" + cover.jpg; then ID3v1.1 as in mp3_id3v1.mp3'),
    'vorbis.ogg': ('Ogg Vorbis', 'oggenc -q 0 --serial 12345',
                   'Vorbis comments TITLE/ARTIST/ALBUM/DATE/TRACKNUMBER "3"/GENRE "Rock"; no picture'),
    'opus.opus': ('Ogg Opus', 'opusenc --bitrate 32 --serial 12346',
                  'OpusTags: ENCODER, title/artist/album/date/tracknumber "3"/genre "Rock", ENCODER_OPTIONS, '
                  'METADATA_BLOCK_PICTURE ' + PIC),
    'speex.spx': ('Ogg Speex', 'ffmpeg -c:a libspeex -ar 16000 -ac 1 (bit-exact)',
                  'comments encoder="Lavc libspeex", title/artist/album'),
    'flac.flac': ('FLAC', 'flac -8 (default padding 8192)',
                  'VORBIS_COMMENT TITLE/ARTIST/ALBUM/DATE/TRACKNUMBER "3"/GENRE "Rock"; PICTURE ' + PIC),
    'flac_plain.flac': ('FLAC', 'flac -8 --padding=4096',
                        'no tags (VORBIS_COMMENT holds only the vendor string), no picture'),
    'aac.m4a': ('MP4 AAC-LC', 'ffmpeg -c:a aac -b:a 64k, cover as attached_pic (bit-exact)',
                'ilst ©nam/©ART/©alb/©day "2021"/trkn 3 of 12/©gen "Rock", covr JPEG = cover.jpg; '
                'atoms ftyp free mdat moov'),
    'aac_moov_first.m4a': ('MP4 AAC-LC', 'as aac.m4a plus -movflags +faststart',
                           'tags as aac.m4a; atoms ftyp moov free mdat'),
    'alac.m4a': ('MP4 ALAC', 'ffmpeg -c:a alac, first 0.3 s downmixed to mono (bit-exact)',
                 'ilst ©nam/©ART; no picture'),
    'aac.aac': ('ADTS AAC-LC', 'ffmpeg -c:a aac -b:a 64k -f adts (bit-exact)', 'no tags'),
    'wma.wma': ('ASF WMA v2', 'ffmpeg -c:a wmav2 -b:a 64k (bit-exact)',
                'Content Description Title/Author, extended WM/AlbumTitle'),
    'tta.tta': ('TTA', 'ffmpeg -c:a tta (bit-exact)', 'no tags'),
    'wavpack.wv': ('WavPack', 'wavpack (default mode) -w Field=Value',
                   'APEv2: Title/Artist/Album/Year, Track "3/12", Genre "Rock"'),
    'wavpack_plain.wv': ('WavPack', 'wavpack (default mode)', 'no tags'),
    'musepack.mpc': ('Musepack SV8', 'mpcenc --quality 2 --tag Key=Value',
                     'APEv2: Title/Artist/Album/Year, Track "3"'),
    'monkey.ape': ('Monkey\'s Audio', 'jmac (libjmac-java) c2 = normal compression', 'no tags'),
    'optimfrog.ofr': ('OptimFROG (container only)', 'built byte by byte by the script (no encoder exists)',
                      'blocks "OFR " (15 bytes: 88200 samples over all channels, type 3 = signed 16-bit, '
                      'channel config 1 = stereo, 44100 Hz, encoder id 0x0140 = 4.520, compression 8), '
                      '"HEAD" (44-byte WAV header), "COMP" (256 placeholder bytes, not decodable); no tags'),
}

SKIPPED = {
    'mp3_vbri.mp3': 'not made: no encoder packaged in Debian writes a VBRI header '
                    '(lame and ffmpeg write Xing/Info only).',
}


def ffprobe(path):
    res = subprocess.run(['ffprobe', '-v', 'error', '-print_format', 'json', '-show_format',
                          '-show_streams', path], capture_output=True, text=True)
    if res.returncode != 0:
        return None
    return json.loads(res.stdout)


def ms(seconds):
    return int(round(float(seconds) * 1000))


def facts(path):
    out = []
    probe = ffprobe(path)
    if probe:
        fmt = probe['format']
        for st in probe['streams']:
            if st.get('codec_type') == 'audio':
                out.append('ffprobe: codec %s, %s Hz, %d ch' % (st['codec_name'], st['sample_rate'],
                                                                 st['channels']))
            elif st.get('codec_type') == 'video':
                kind = 'attached picture' if st.get('disposition', {}).get('attached_pic') else 'image'
                out.append('%s %s %dx%d' % (kind, st['codec_name'], st['width'], st['height']))
        if 'duration' in fmt and fmt['duration'] != 'N/A' and fmt.get('format_name') not in (
                'image2', 'jpeg_pipe', 'png_pipe'):
            out.append('duration %d ms' % ms(fmt['duration']))
            if 'bit_rate' in fmt:
                out.append('overall bit rate %s bit/s' % fmt['bit_rate'])
    else:
        out.append('ffprobe cannot read it')
    try:
        mf = mutagen.File(path)
    except Exception as e:  # an oracle refusing a file is a fact too
        mf = None
        out.append('mutagen error: %s' % e)
    if mf is None and path.endswith('.ofr'):
        from mutagen.optimfrog import OptimFROG
        mf = OptimFROG(path)
    if mf is not None:
        info = mf.info
        parts = ['mutagen: %s' % type(mf).__name__, 'length %d ms' % ms(info.length)]
        for attr, label in (('sample_rate', 'Hz'), ('channels', 'ch'), ('bitrate', 'bit/s'),
                            ('bits_per_sample', 'bits')):
            value = getattr(info, attr, None)
            if value:
                parts.append('%s %s' % (int(value), label))
        if type(mf).__name__ == 'MP3':
            parts.append('MPEG %g layer %d' % (info.version, info.layer))
            parts.append(str(info.bitrate_mode).split('.')[-1])
            if info.encoder_info:
                parts.append('encoder "%s"' % info.encoder_info)
        if type(mf).__name__ in ('MonkeysAudio', 'Musepack'):
            parts.append('version %s' % info.version)
        if type(mf).__name__ == 'OptimFROG':
            parts.append('encoder %s' % info.encoder_info)
        out.append(', '.join(parts))
    return '; '.join(out)


def main():
    folder = sys.argv[1]
    lines = [
        '# Test fixtures',
        '',
        'Generated by `tests/data/make_fixtures.sh` from one synthetic source: 44100 frames (1000 ms) of '
        '16-bit stereo at 44.1 kHz, a 440 Hz tone on the left and 660 Hz on the right. Do not edit by hand: '
        're-run the script (it also rewrites this file). Durations are rounded to whole milliseconds; lossy '
        'encoders add priming and padding, so ffprobe and mutagen may differ from 1000 ms and from each other.',
        '',
        'One line per file: format; encoder and parameters; tags and pictures; facts measured from the file.',
        '',
    ]
    for name, (fmt, encoder, tags) in FILES.items():
        path = os.path.join(folder, name)
        size = os.path.getsize(path)
        lines.append('- `%s` (%d bytes): %s; %s; %s. Facts: %s.' % (name, size, fmt, encoder, tags, facts(path)))
    lines.append('')
    lines.append('Not present:')
    lines.append('')
    for name, why in SKIPPED.items():
        lines.append('- `%s`: %s' % (name, why))
    lines.append('')
    with open(os.path.join(folder, 'README.md'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines))


if __name__ == '__main__':
    main()
