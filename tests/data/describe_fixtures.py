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
APE_ITEMS = 'Artist "Ape Artist", Album "Ape Album", Track "4/9", Genre "Jazz", Year "2019"'
RICH = ('TITLE "Rich Comments", ARTIST x2, ALBUMARTIST x2, ALBUM, ENSEMBLE, BAND, DESCRIPTION, COMMENT, '
        'ENCODER, LOCATION, VERSION, COMPILATION "0", MOOD "Mellow"')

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
    # faults/: files that show known writer faults; every one is written to by tests/contract.
    'faults/wavpack_ape.wv': ('WavPack', 'wavpack (default mode), 250 ms; APEv2 by mutagen',
                       'APEv2: ' + APE_ITEMS + ', no Title'),
    'faults/monkey_ape.ape': ('Monkey\'s Audio', 'jmac c2, 250 ms; APEv2 by mutagen', 'APEv2: ' + APE_ITEMS + ', no Title'),
    'faults/musepack_ape.mpc': ('Musepack SV8', 'mpcenc --quality 2, 250 ms; APEv2 by mutagen',
                         'APEv2: ' + APE_ITEMS + ', no Title'),
    'faults/tta_ape.tta': ('TTA', 'ffmpeg -c:a tta (bit-exact), 250 ms; APEv2 by mutagen', 'APEv2: ' + APE_ITEMS + ', no Title'),
    'faults/wavpack_ape_id3v1.wv': ('WavPack', 'wavpack (default mode), 250 ms; APEv2 by mutagen, ID3v1.1 by the script',
                             'APEv2: Title "Two Tags", ' + APE_ITEMS + '; then ID3v1.1 disagreeing on all but the '
                             'title: Artist "V1 Artist", Album "V1 Album", Year "1999", Comment "V1 comment", '
                             'Track 2, Genre 17'),
    'faults/mp3_id3v23_id3v1.mp3': ('MPEG-1 Layer III', 'mp3_cbr.mp3 + ID3v2.3 by mutagen + ID3v1.1 by the script',
                             'ID3v2.3 (UTF-16): TIT2 "Two Tags", TPE1 "V2 Artist", TALB "V2 Album", TRCK "1", '
                             'COMM eng "" "V2 comment"; ID3v1.1: Title "Two Tags", Artist "V1 Artist", '
                             'Album "V1 Album", Year "1999", Comment "V1 comment", Track 2, Genre 17'),
    'faults/mp3_id3v2_apev2.mp3': ('MPEG-1 Layer III', 'mp3_cbr.mp3 + ID3v2.4 by mutagen + APEv2 by mutagen',
                            'ID3v2.4: TIT2 "Both Containers", TPE1 "Id3 Artist"; APEv2 with items the ID3v2 tag '
                            'lacks: Title "Both Containers", Album "Ape Album", Mood "Mellow", Label "Ape Label", '
                            'Catalog "APE-001"'),
    'faults/mp3_apev2_multi.mp3': ('MPEG-1 Layer III', 'mp3_cbr.mp3 + APEv2 by mutagen',
                            'APEv2 only: Title "Multi Value", Artist "piman\\0jzig" (two values), Album '
                            '"Ape Album", binary "Cover Art (Artist)" = "artist.jpg\\0" + cover.jpg'),
    'faults/mp3_id3v24_rich.mp3': ('MPEG-1 Layer III', 'mp3_cbr.mp3 + ID3v2.4 by mutagen, frames reordered by the script',
                            'ID3v2.4 (UTF-8): TIT2 "Rich Frames", TPE1 "Artist One" + "Artist Two", TALB, '
                            'TDRC "2021-05-06", TIPL producer/engineer, TMCL guitar, COMM deu "" "Ein Kommentar", '
                            'TXXX MOOD "Mellow", TKEY "Am", TSO2 "Sort Band", TLAN "deu", TCMP "0", '
                            'USLT deu "Strophe" then USLT deu "", WXXX "Shop" then WXXX "", CHAP "chp0" whose '
                            'TIT2 sub-frame is 150 bytes'),
    'faults/mp3_apev2_lyrics3.mp3': ('MPEG-1 Layer III', 'mp3_cbr.mp3 + APEv2 by mutagen + Lyrics3v2 and ID3v1.1 by the '
                              'script', 'APEv2: Title "Lyrics Three", Artist "Ape Artist", Album "Ape Album"; then a '
                              'Lyrics3v2 block (IND, LYR, INF); then ID3v1.1 with the same title, artist and album'),
    'faults/vorbis_rich.ogg': ('Ogg Vorbis', 'oggenc -q 0 --serial 12347, 250 ms; comments by mutagen', 'comments: ' + RICH),
    'faults/flac_rich.flac': ('FLAC', 'flac -8 --padding=1024, 250 ms; comments by mutagen', 'VORBIS_COMMENT: ' + RICH),
    'faults/flac_two_vc.flac': ('FLAC', 'flac -8 --padding=256, 250 ms; second block added by the script',
                         'first VORBIS_COMMENT TITLE "First Block", ARTIST "Block Artist"; after the PADDING a '
                         'second VORBIS_COMMENT (vendor "second block") ALBUM "Second Block", MOOD "Mellow"'),
    'faults/flac_bad_vc_length.flac': ('FLAC', 'flac -8 --padding=256, 250 ms; header patched by the script',
                                'VORBIS_COMMENT TITLE "Wrong Length", ARTIST "Length Artist" whose block header '
                                'states 16 bytes more than it holds, so it seems to run into the PADDING block'),
    'faults/m4a_rich.m4a': ('MP4 AAC-LC', 'ffmpeg -c:a aac -b:a 64k (bit-exact), 250 ms; items by mutagen',
                     'ilst \u00a9nam "Rich Atoms", \u00a9ART with two data atoms "Artist One" and "Artist Two", '
                     '\u00a9alb, cpil 0, freeform ----:com.apple.iTunes:MOOD "Mellow"'),
    'faults/m4a_named.mp3': ('MP4 AAC-LC named .mp3', 'ffmpeg -c:a aac -b:a 64k -f mp4 (bit-exact), 250 ms',
                      'ilst \u00a9nam "Not An MP3", \u00a9ART "Test Artist"'),
    'faults/wma_one_ext.wma': ('ASF WMA v2', 'ffmpeg -c:a wmav2 -b:a 64k (bit-exact), 250 ms; the extended "title" '
                        'copy cut out by the script', 'Content Description Title "One Attribute"; exactly one '
                        'extended attribute, WM/Genre "Rock"'),
    'faults/wma_track.wma': ('ASF WMA v2', 'ffmpeg -c:a wmav2 -b:a 64k (bit-exact), 250 ms; attributes by mutagen',
                      'Content Description Title "Track Numbers"; WM/Track DWORD 5 (counted from zero), '
                      'WM/TrackNumber "6/15"'),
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
        'Files under `faults/` (the first 250 ms of the same source, or mp3_cbr.mp3) each hold what a careless '
        'writer loses or breaks; the preservation test in `tests/contract` writes to every one of them. They '
        'are kept apart because other tests go over the files of this folder and expect plain, well-formed ones.',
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
