#!/usr/bin/python3
"""The preservation test: a write changes exactly what it was asked to change.

For every fixture and real-world sample it runs four writes through vellumtone-cli on a
scratch copy (a title, a custom key, the removal of one field the file has, a cover) and
compares what independent readers see before and after:

- mutagen's view: every tag container (ID3v2, ID3v1, Lyrics3, APEv2, the comment blocks
  and pictures of FLAC, Ogg comments, MP4 items, ASF attributes), every native key with
  all its values, binary values by hash;
- TagLib's view, through taglib_view (when it was built);
- the audio: a hash of the audio bytes where the tags sit only before or after them (and
  of FLAC's frames), ffmpeg's hash of the audio packets for Ogg, MP4 and ASF.

Equal except for the native keys of the field asked for, which must hold the new value
(or be gone after a removal, or hold the new picture). The audio must not change, and a
reader that opened the file before must open it after. A failed write (exit status 1)
must leave the file byte-identical, and a file that neither we nor mutagen read as music
must be refused.

known_failures.txt lists the cases that fail today, "FILE OPERATION reason". A failing
case not listed fails the test; so does a listed case that passes, so the list only
shrinks.
"""

import argparse
import base64
import hashlib
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from multiprocessing import Pool

import mutagen
from mutagen._vorbis import VComment
from mutagen.apev2 import APEv2
from mutagen.flac import Picture
from mutagen._constants import GENRES
from mutagen.id3 import ID3, ID3TimeStamp, ParseID3v1
from mutagen.id3._tags import ID3Tags

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.normpath(os.path.join(HERE, '..', 'data'))
COVER = os.path.join(DATA, 'fixtures', 'cover.png')  # differs from every picture the fixtures hold

TITLE = 'Contract Title'
MOOD = 'Calm'
# The field a removal takes away: the first of these the file has.
REMOVE_ORDER = ['ARTIST', 'ALBUM', 'GENRE', 'TITLE']

# Which native keys hold a field, per container, as the formats' conventions name them.
# Case does not matter; a trailing * matches any rest (a description, a picture kind).
NATIVE = {
    'ID3v2': {
        'TITLE': ['TIT2', 'TT2'],
        'ARTIST': ['TPE1', 'TP1'],
        'ALBUM': ['TALB', 'TAL'],
        'GENRE': ['TCON', 'TCO'],
        'MOOD': ['TMOO', 'TXXX:MOOD', 'TXX:MOOD'],
        'PICTURE': ['APIC:*', 'PIC:*'],
    },
    'ID3v1': {'TITLE': ['title'], 'ARTIST': ['artist'], 'ALBUM': ['album'], 'GENRE': ['genre']},
    'Lyrics3v2': {'TITLE': ['ETT'], 'ARTIST': ['EAR'], 'ALBUM': ['EAL']},
    'APEv2': {
        'TITLE': ['Title'],
        'ARTIST': ['Artist'],
        'ALBUM': ['Album'],
        'GENRE': ['Genre'],
        'MOOD': ['Mood'],
        'PICTURE': ['Cover Art (*'],
    },
    # Ogg comments, and FLAC's comment block with its picture blocks.
    'Vorbis': {
        'TITLE': ['TITLE'],
        'ARTIST': ['ARTIST'],
        'ALBUM': ['ALBUM'],
        'GENRE': ['GENRE'],
        'MOOD': ['MOOD'],
        'PICTURE': ['METADATA_BLOCK_PICTURE', 'COVERART', 'COVERARTMIME', 'PICTURE'],
    },
    'MP4': {
        'TITLE': ['\u00a9nam'],
        'ARTIST': ['\u00a9ART'],
        'ALBUM': ['\u00a9alb'],
        'GENRE': ['\u00a9gen', 'gnre'],
        'MOOD': ['----:com.apple.iTunes:MOOD'],
        'PICTURE': ['covr'],
    },
    'ASF': {
        'TITLE': ['Title'],
        'ARTIST': ['Author'],
        'ALBUM': ['WM/AlbumTitle'],
        'GENRE': ['WM/Genre', 'WM/GenreID'],
        'MOOD': ['WM/Mood'],
        'PICTURE': ['WM/Picture'],
    },
}
# TagLib names text fields alike in every container; pictures are listed as PICTURE.
TAGLIB_NATIVE = {f: [f] for f in ('TITLE', 'ARTIST', 'ALBUM', 'GENRE', 'MOOD')}
TAGLIB_NATIVE['PICTURE'] = ['PICTURE', 'METADATA_BLOCK_PICTURE', 'COVERART', 'COVERARTMIME']
# Fields no writer is expected to put in a container; any other it may.
CANNOT_HOLD = {'ID3v1': {'MOOD', 'PICTURE'}, 'Lyrics3v2': {'TITLE', 'ARTIST', 'ALBUM', 'GENRE', 'MOOD', 'PICTURE'}}


def container_kind(name):
    return re.sub(r'#\d+$', '', name).replace('FLAC', 'Vorbis')


def is_field_key(view_kind, container, field, key):
    if view_kind == 'taglib':
        patterns = TAGLIB_NATIVE.get(field, [])
    else:
        patterns = NATIVE.get(container_kind(container), {}).get(field, [])
    k = key.upper()
    for p in patterns:
        p = p.upper()
        if k == p or (p.endswith('*') and k.startswith(p[:-1])):
            return True
    return False


def short_hash(data):
    return '%s/%d' % (hashlib.sha256(data).hexdigest()[:16], len(data))


def fnv_hash(data):
    # The hash taglib_view prints.
    h = 1469598103934665603
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return '%016x/%d' % (h, len(data))


# --- mutagen's view ----------------------------------------------------------------------

def plain(v):
    """A JSON-able, comparable form of a value mutagen gives."""
    if isinstance(v, ID3Tags):
        return {k: frame_entry(f) for k, f in v.items()}
    if isinstance(v, (bytes, bytearray)):
        return 'bytes:' + short_hash(bytes(v))
    if isinstance(v, ID3TimeStamp):
        return str(v)
    if isinstance(v, bool) or v is None:
        return v
    if isinstance(v, int):
        return int(v)
    if isinstance(v, (str, float)):
        return v
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    return str(v)


def frame_entry(frame):
    return {name: plain(value) for name, value in vars(frame).items()}


def picture_entry(pic):
    return {'type': int(pic.type), 'mime': pic.mime, 'desc': pic.desc, 'data': 'bytes:' + short_hash(pic.data)}


def leading_id3v2_end(data):
    pos = 0
    while data[pos:pos + 3] == b'ID3' and len(data) >= pos + 10:
        s = data[pos + 6:pos + 10]
        size = (s[0] << 21) | (s[1] << 14) | (s[2] << 7) | s[3]
        pos += 10 + size + (10 if data[pos + 5] & 0x10 else 0)
    return min(pos, len(data))


def id3v2_view(path, data, translate):
    if data[:3] != b'ID3':
        return None
    try:
        tag = ID3(path, translate=translate, load_v1=False)
    except Exception as e:  # a reader refusing a tag is part of the view
        return {'(unreadable)': [type(e).__name__]}
    c = {}
    if not translate:
        c['(version)'] = ['2.%d' % tag.version[1]]
    for key, frame in tag.items():
        c.setdefault(key, []).append(frame_entry(frame))
    return c


def trailing_views(data, end):
    """ID3v1, Lyrics3 and APEv2 at the end of the file: (views, start of the trailing tags)."""
    views = {}
    if end - 128 >= 0 and data[end - 128:end - 125] == b'TAG':
        names = {'TIT2': 'title', 'TPE1': 'artist', 'TALB': 'album', 'TDRC': 'year', 'TYER': 'year',
                 'COMM': 'comment', 'TRCK': 'track', 'TCON': 'genre'}
        frames = ParseID3v1(data[end - 128:end]) or {}
        views['ID3v1'] = {names[k]: [{'text': [str(f)]}] for k, f in frames.items()}
        end -= 128
    if data[end - 9:end] == b'LYRICS200' and data[end - 15:end - 9].isdigit():
        size = int(data[end - 15:end - 9])
        start = end - 15 - size
        c = {}
        if start >= 0 and data[start:start + 11] == b'LYRICSBEGIN':
            body, pos = data[start + 11:end - 15], 0
            while pos + 8 <= len(body) and body[pos + 3:pos + 8].isdigit():
                n = int(body[pos + 3:pos + 8])
                c.setdefault(body[pos:pos + 3].decode('latin-1'), []).append(
                    {'text': [body[pos + 8:pos + 8 + n].decode('latin-1')]})
                pos += 8 + n
            end = start
        else:
            c['(unreadable)'] = ['no LYRICSBEGIN']
        views['Lyrics3v2'] = c
    elif data[end - 9:end] == b'LYRICSEND':
        start = data.rfind(b'LYRICSBEGIN', max(0, end - 5100), end)
        if start >= 0:
            views['Lyrics3v1'] = {'(block)': [short_hash(data[start:end])]}
            end = start
    if end >= 32 and data[end - 32:end - 24] == b'APETAGEX':
        version, size, _count, flags = struct.unpack('<IIII', data[end - 24:end - 8])
        start = end - size - (32 if flags & 0x80000000 else 0)
        c = {'(version)': [version]}
        try:
            # mutagen takes a tag without items for no tag at all.
            tag = APEv2(io.BytesIO(data[max(start, 0):end])) if _count else {}
            for key, value in tag.items():
                if value.kind == 1:  # binary
                    raw = value.value
                    if key.lower().startswith('cover art'):
                        name, _, image = raw.partition(b'\0')
                        entry = {'kind': 'binary', 'desc': name.decode('latin-1'), 'data': 'bytes:' + short_hash(image),
                                 'type': 3 if key.lower() == 'cover art (front)' else 0}
                    else:
                        entry = {'kind': 'binary', 'data': 'bytes:' + short_hash(raw)}
                elif value.kind == 2:
                    entry = {'kind': 'external', 'text': [str(value)]}
                else:
                    entry = {'kind': 'text', 'text': list(value)}
                c[key] = [entry]
        except Exception as e:
            c['(unreadable)'] = [type(e).__name__]
        views['APEv2'] = c
        end = max(start, 0)
    return views, end


FLAC_BLOCKS = {0: 'STREAMINFO', 2: 'APPLICATION', 3: 'SEEKTABLE', 5: 'CUESHEET'}


def flac_view(data, pos):
    """Walks FLAC's metadata blocks: (views, start of the frames or None)."""
    views = {'FLAC': {}}
    if data[pos:pos + 4] != b'fLaC':
        views['FLAC']['(unreadable)'] = ['no fLaC marker']
        return views, None
    pos += 4
    comments = 0
    while True:
        if pos + 4 > len(data):
            views['FLAC']['(unreadable)'] = ['metadata runs past the end']
            return views, None
        kind, size = data[pos] & 0x7F, int.from_bytes(data[pos + 1:pos + 4], 'big')
        last = data[pos] & 0x80
        body = data[pos + 4:pos + 4 + size]
        if kind == 4:
            comments += 1
            name = 'FLAC' if comments == 1 else 'FLAC#%d' % comments
            c = views.setdefault(name, {})
            try:
                vc = VComment(body, framing=False)
                c['(vendor)'] = [vc.vendor]
                for key, value in vc:
                    c.setdefault(key, []).append(comment_entry(key, value))
            except Exception as e:
                c['(unreadable)'] = [type(e).__name__]
        elif kind == 6:
            try:
                views['FLAC'].setdefault('PICTURE', []).append(picture_entry(Picture(body)))
            except Exception as e:
                views['FLAC'].setdefault('PICTURE', []).append({'unreadable': type(e).__name__})
        elif kind == 127:
            views['FLAC']['(unreadable)'] = ['invalid block type']
            return views, None
        elif kind != 1 and size:
            views['FLAC'].setdefault('block:' + FLAC_BLOCKS.get(kind, str(kind)), []).append(
                {'data': 'bytes:' + short_hash(body)})
        pos += 4 + size
        if last:
            return views, pos


def comment_entry(key, value):
    if key.upper() == 'METADATA_BLOCK_PICTURE':
        try:
            return picture_entry(Picture(base64.b64decode(value)))
        except Exception:
            return {'data': 'bytes:' + short_hash(value.encode('utf-8', 'surrogateescape'))}
    if key.upper() == 'COVERART':
        try:  # the old form has no picture type: "other", as TagLib reads it
            return {'type': 0, 'data': 'bytes:' + short_hash(base64.b64decode(value))}
        except Exception:
            pass
    return {'text': [value]}


def mp4_entry(v):
    from mutagen.mp4 import MP4Cover, MP4FreeForm
    if isinstance(v, MP4Cover):
        return {'format': int(v.imageformat), 'data': 'bytes:' + short_hash(bytes(v))}
    if isinstance(v, MP4FreeForm):
        try:
            text = bytes(v).decode('utf-8')
        except UnicodeDecodeError:
            text = 'bytes:' + short_hash(bytes(v))
        return {'dataformat': int(v.dataformat), 'text': [text]}
    if isinstance(v, str):
        return {'text': [v]}
    return {'value': plain(v)}


def asf_entry(key, attr):
    entry = {'type': type(attr).__name__}
    for extra in ('language', 'stream'):
        if getattr(attr, extra, None) is not None:
            entry[extra] = getattr(attr, extra)
    value = attr.value
    if key == 'WM/Picture' and isinstance(value, bytes):
        try:
            ptype, size = value[0], struct.unpack('<I', value[1:5])[0]
            strings, pos = [], 5
            for _ in range(2):
                zero = pos
                while value[zero:zero + 2] != b'\0\0':
                    zero += 2
                strings.append(value[pos:zero].decode('utf-16-le'))
                pos = zero + 2
            entry.update({'type': ptype, 'mime': strings[0], 'desc': strings[1],
                          'data': 'bytes:' + short_hash(value[pos:pos + size])})
        except Exception:
            entry['data'] = 'bytes:' + short_hash(value)
    elif isinstance(value, bytes):
        entry['data'] = 'bytes:' + short_hash(value)
    else:
        entry['text'] = [str(value)]
    return entry


def open_mutagen(path, like=None):
    """mutagen's reading of a file; like: the class that read it before a write."""
    try:
        mf, failure = mutagen.File(path), None
    except Exception as e:
        mf, failure = None, 'unreadable: ' + type(e).__name__
    if like is not None and type(mf) is not like:
        # mutagen guesses the kind from the first bytes: an ID3v2 tag in front of ADTS AAC
        # makes it try MP3. The reader of the kind the file was is asked directly.
        try:
            mf, failure = like(path), None
        except Exception:
            pass
    return mf, failure or (type(mf).__name__ if mf is not None else 'unknown')


def mutagen_view(path, data, mf, mtype, translate_id3):
    """Every container mutagen (and our block walk) sees: {container: {key: [entries]}}."""
    views = {'(file)': {'(type)': [mtype]}}
    c = id3v2_view(path, data, translate_id3)
    if c is not None:
        views['ID3v2'] = c
    start = leading_id3v2_end(data)
    trailing, end = trailing_views(data, len(data))
    views.update(trailing)
    if data[start:start + 4] == b'fLaC':
        flac, _ = flac_view(data, start)
        views.update(flac)
    elif mtype.startswith('Ogg') and mf.tags is not None:
        c = {'(vendor)': [mf.tags.vendor]}
        for key, value in mf.tags:
            c.setdefault(key, []).append(comment_entry(key, value))
        views['Vorbis'] = c
    elif mtype == 'MP4':
        views['MP4'] = {key: [mp4_entry(v) for v in (values if isinstance(values, list) else [values])]
                        for key, values in (mf.tags or {}).items()}
        meta = data.find(b'meta')
        if meta >= 0 and data[meta + 8:meta + 12] == b'hdlr':
            # A meta atom without version and flags: mutagen misses some of its items.
            views['MP4']['(unreadable)'] = ['meta atom without version and flags']
    elif mtype == 'ASF' and mf.tags is not None:
        c = {}
        for key, attr in mf.tags:
            c.setdefault(key, []).append(asf_entry(key, attr))
        views['ASF'] = c
    return {name: c for name, c in views.items() if c}


# --- TagLib's view, the audio, our own reading -------------------------------------------

def taglib_view(tool, path):
    if not tool:
        return None
    res = subprocess.run([tool, path], capture_output=True, timeout=60)
    if res.returncode != 0:
        return {'known': True, 'opened': False, 'crashed': res.returncode, 'containers': {}}
    out = json.loads(res.stdout.decode('utf-8', 'replace'))
    containers = {}
    for name, keys in out['containers'].items():
        c = {}
        for key, values in keys.items():
            entries = []
            for v in values:
                if v.startswith('picture '):
                    m = re.search(r'type=(-?\d+).* data=(\S+)$', v)
                    entries.append({'picture': v, 'type': int(m.group(1)), 'data': m.group(2)})
                else:
                    entries.append({'text': [v]})
            c[key] = entries
        containers[name] = c
    return {'known': out['known'], 'opened': out['opened'], 'containers': containers}


# How the audio is compared, by what the file was before the write. Where the tags sit only
# before or after the audio (and for FLAC's frames) the audio bytes themselves must stay;
# Ogg pages, MP4 chunks and ASF packets may move, so there ffmpeg's hash of the packets.
# ffmpeg is not used for the byte-range formats: for Monkey's Audio its last packet runs
# into the tags after it, so a tag change shows as an audio change.
def audio_method(data, mtype):
    start = leading_id3v2_end(data)
    if data[start:start + 4] == b'fLaC':
        return 'flac'
    if mtype.startswith('Ogg') or mtype in ('MP4', 'ASF') or data[start:start + 4] == b'OggS' \
            or data[4:8] == b'ftyp' or data[:4] == b'\x30\x26\xb2\x75':
        return 'ffmpeg'
    return 'range'


def audio_hash(path, data, method):
    if method == 'ffmpeg':
        try:
            res = subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-i', path, '-map', '0:a', '-c', 'copy',
                                  '-f', 'md5', '-'], capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            return 'ffmpeg timed out'
        out = res.stdout.decode().strip()
        return out if res.returncode == 0 and out.startswith('MD5=') else 'ffmpeg cannot read it'
    start = leading_id3v2_end(data)
    _, end = trailing_views(data, len(data))
    if method == 'flac':
        _, start = flac_view(data, start)
        if start is None:
            return 'no FLAC frames found'
    return short_hash(data[start:end]) if start < end else 'no audio bytes'


def read_as_music(cli, path, env):
    res = subprocess.run([cli, 'read', '--json', path], capture_output=True, env=env, timeout=120)
    if res.returncode != 0:
        return False
    try:
        record = json.loads(res.stdout.decode('utf-8', 'replace').splitlines()[0])
    except (ValueError, IndexError):
        return False
    return bool(record.get('codec')) and not record.get('error')


# --- comparing ---------------------------------------------------------------------------

def show(entries):
    if entries is None:
        return '(absent)'
    parts = []
    for e in entries:
        if not isinstance(e, dict):
            parts.append(repr(e))
        elif set(e) == {'text'}:
            parts.append(repr(e['text'][0]) if len(e['text']) == 1 else repr(e['text']))
        else:
            parts.append(json.dumps(e, ensure_ascii=False, sort_keys=True))
    s = ', '.join(parts)
    return s if len(s) <= 300 else s[:300] + '...'


def texts(entries):
    out = []
    for e in entries:
        t = e.get('text', e.get('url')) if isinstance(e, dict) else None
        if t is None:
            return None
        out.extend(t if isinstance(t, list) else [t])
    return out


def loose_texts(v):
    """The text values in one key's view, whatever shape the reader gives them."""
    items = v if isinstance(v, list) else [v]
    out = []
    for e in items:
        if isinstance(e, dict):
            t = e.get('text', e.get('url'))
            if t is None:
                return None
            out.extend(str(x) for x in (t if isinstance(t, list) else [t]))
        else:
            out.append(str(e))
    return out


def copied_from(before, value):
    """True when every text of value was held by some container before (a new container may
    start as a copy of the file's fields; ID3v1 keeps only the first 30 characters)."""
    wanted = loose_texts(value)
    if not wanted:
        return False
    held = set()
    for c, keys in before.items():
        for k, v in keys.items():
            if not k.startswith('('):
                for t in loose_texts(v) or []:
                    held.add(t.strip())
                    if t.strip().isdigit() and int(t) < len(GENRES):
                        held.add(GENRES[int(t)])  # ID3v1 stores a genre by its number
    return all(t.strip() in held or any(h.startswith(t.strip()) for h in held) for t in wanted)


def compare(view_kind, before, after, op):
    """Differences between two views that the operation does not explain."""
    kind, field, value = op['kind'], op['field'], op.get('value')
    expect_data = op.get('data', {}).get(view_kind)
    diffs = []
    held = False
    can_hold_before = [c for c in before if not c.startswith('(') and field not in CANNOT_HOLD.get(container_kind(c), ())]
    for c in sorted(set(before) | set(after)):
        b, a = before.get(c, {}), after.get(c, {})
        fk = lambda k: is_field_key(view_kind, c, field, k)
        # What a reader could not make out before is no promise to hold it to; a write
        # that leaves it readable is a repair.
        broken = '(unreadable)' in b or any(str(t).startswith('unreadable') for t in b.get('(type)', []))
        for k in sorted(set(b) | set(a)):
            if broken and not fk(k):
                continue
            if k.startswith('(') and (k not in b or c not in after):
                continue  # a container's own properties matter only while it stays
            if c not in before and k not in b and copied_from(before, a.get(k)):
                continue  # a new container holding the fields the file already had
            if not fk(k) and b.get(k) != a.get(k):
                diffs.append('%s %s: %s -> %s' % (c, k, show(b.get(k)), show(a.get(k))))
        bf = {k: v for k, v in b.items() if fk(k)}
        af = {k: v for k, v in a.items() if fk(k)}
        if kind == 'remove':
            for k, v in sorted(af.items()):
                diffs.append('%s %s: still %s after removing %s' % (c, k, show(v), field))
        elif kind == 'set':
            for k, v in sorted(af.items()):
                if texts(v) != [value]:
                    diffs.append('%s %s: %s -> %s, expected %r' % (c, k, show(bf.get(k)), show(v), value))
                else:
                    held = True
            if bf and not af:
                diffs.append('%s: held %s (%s) and lost it instead of holding %r' % (
                    c, field, ', '.join('%s=%s' % (k, show(v)) for k, v in sorted(bf.items())), value))
        elif kind == 'cover':
            pics = [e for v in af.values() for e in v if 'data' in e]  # not COVERARTMIME
            if pics:
                wrong = [e for e in pics if e.get('data') != expect_data or e.get('type', 3) not in (3, -1)]
                if wrong or len(pics) != 1:
                    diffs.append('%s pictures: %s -> %s, expected only the new front cover %s' % (
                        c, show([e for v in bf.values() for e in v] or None), show(pics), expect_data))
                else:
                    held = True
            elif bf:
                diffs.append('%s: lost its pictures instead of holding the new one' % c)
        if c not in before and c in after and not c.startswith('(') and can_hold_before:
            diffs.append('%s: a new container, although %s could hold %s' % (c, ', '.join(can_hold_before), field))
    if kind in ('set', 'cover') and not held:
        diffs.append('no container holds the new %s' % ('cover' if kind == 'cover' else '%s %r' % (field, value)))
    return diffs


# --- running one case --------------------------------------------------------------------

class Ctx:
    cli = None
    taglib = None


def cli_env(home):
    env = dict(os.environ)
    env.update({'VELLUMTONE_HOME': home, 'QT_QPA_PLATFORM': 'offscreen', 'VELLUMTONE_NOSOUND': '1',
                'LC_ALL': 'C.UTF-8'})
    return env


def snapshot(path, translate_id3, method, like=None):
    with open(path, 'rb') as f:
        data = f.read()
    mf, mtype = open_mutagen(path, like)
    return {
        'bytes': data,
        'mclass': type(mf) if mf is not None else None,
        'mutagen': mutagen_view(path, data, mf, mtype, translate_id3),
        'taglib': taglib_view(Ctx.taglib, path),
        'audio': audio_hash(path, data, method) if method else None,
    }


def pick_removal(view):
    for field in REMOVE_ORDER:
        for c, keys in view.items():
            for k, v in keys.items():
                if is_field_key('mutagen', c, field, k) and any(texts(v) or ['?']):
                    return field
    return None


def operation(name, view):
    if name == 'title':
        return {'kind': 'set', 'field': 'TITLE', 'value': TITLE, 'args': ['write', '--set', 'TITLE=' + TITLE]}
    if name == 'mood':
        return {'kind': 'set', 'field': 'MOOD', 'value': MOOD, 'args': ['write', '--set', 'MOOD=' + MOOD]}
    if name == 'remove':
        field = pick_removal(view) or 'ARTIST'
        return {'kind': 'remove', 'field': field, 'args': ['write', '--remove', field]}
    with open(COVER, 'rb') as f:
        image = f.read()
    return {'kind': 'cover', 'field': 'PICTURE', 'args': ['write', '--cover', COVER],
            'data': {'mutagen': 'bytes:' + short_hash(image), 'taglib': fnv_hash(image)}}


def run_file(item):
    """All operations on one file: [(label, operation, differences)]."""
    source, label = item
    results = []
    with tempfile.TemporaryDirectory(prefix='contract-') as tmp:
        home = os.path.join(tmp, 'home')
        work = os.path.join(tmp, 'work')
        os.makedirs(home)
        os.makedirs(work)
        path = os.path.join(work, os.path.basename(source))
        env = cli_env(home)
        shutil.copyfile(source, path)
        try:
            with open(path, 'rb') as f:
                head = f.read(4)
            # Nobody writes ID3v2.2: compare it as mutagen upgrades it.
            translate = head == b'ID3\x02'
            _, mtype = open_mutagen(path)
            with open(path, 'rb') as f:
                method = audio_method(f.read(), mtype)
            before = snapshot(path, translate, method)
            mutagen_reads = mtype != 'unknown' and not mtype.startswith('unreadable')
            # Whether a write must be carried out (a refusal fails the case), may be refused
            # (some independent reader rejects the file too), or must be refused.
            we_read = read_as_music(Ctx.cli, path, env)
            taglib_rejects = before['taglib'] and before['taglib']['known'] and not before['taglib']['opened']
            if not mutagen_reads and not we_read:
                duty = 'refuse'
            elif not mutagen_reads or not we_read or taglib_rejects:
                duty = 'may'
            else:
                duty = 'write'
        except Exception:
            import traceback
            return [(label, op, ['the test itself failed: ' + traceback.format_exc()]) for op in OPERATIONS]
        for opname in OPERATIONS:
            shutil.copyfile(source, path)
            try:
                diffs = check(path, work, env, before, duty, translate, method, opname)
            except Exception:
                import traceback
                diffs = ['the test itself failed: ' + traceback.format_exc()]
            results.append((label, opname, diffs))
    return results


def check(path, work, env, before, duty, translate, method, opname):
    diffs = []
    op = operation(opname, before['mutagen'])
    try:
        res = subprocess.run([Ctx.cli] + op['args'] + [path], capture_output=True, env=env, timeout=120)
        status, err = res.returncode, res.stderr.decode('utf-8', 'replace').strip()
    except subprocess.TimeoutExpired:
        status, err = None, 'timed out'
    with open(path, 'rb') as f:
        now = f.read()
    original = before['bytes']
    leftovers = sorted(set(os.listdir(work)) - {os.path.basename(path)})
    if leftovers:
        diffs.append('left files behind: %s' % ', '.join(leftovers))
        for name in leftovers:
            os.remove(os.path.join(work, name))
    what = ' '.join(op['args'][1:])
    if status != 0:
        if status != 1:
            diffs.append('exit status %s (%s)' % (status, err))
        if now != original:
            diffs.append('failed (%s) but the file changed: %d -> %d bytes' % (err, len(original), len(now)))
        elif duty == 'write':
            diffs.append('refused %s on a file we, mutagen and TagLib read: %s' % (what, err))
        return diffs
    if duty == 'refuse':
        diffs.append('accepted %s on a file neither we nor mutagen read as music%s' % (
            what, '' if now == original else ' and changed it'))
        return diffs
    after = snapshot(path, translate, method, before['mclass'])
    for view in ('mutagen', 'taglib'):
        if before[view] is None:
            continue
        b, a = before[view], after[view]
        if view == 'taglib':
            if not b['opened']:
                continue  # nothing TagLib saw to hold the write to
            if not a['opened']:
                diffs.append('taglib: cannot open the file any more')
                continue
            b, a = b['containers'], a['containers']
            if translate:  # ID3v2.2 may become a later version, as in mutagen's view
                b, a = ({c: {k: v for k, v in keys.items() if (c, k) != ('ID3v2', '(version)')}
                         for c, keys in x.items()} for x in (b, a))
        diffs.extend('%s: %s' % (view, d) for d in compare(view, b, a, op))
    # Where the audio could not be found before, there is nothing to hold the write to.
    if re.match(r'MD5=|[0-9a-f]{16}/', before['audio'] or '') and before['audio'] != after['audio']:
        diffs.append('audio (%s): %s -> %s' % ('ffmpeg' if method == 'ffmpeg' else 'bytes', before['audio'],
                                               after['audio']))
    return diffs


# --- the whole run -----------------------------------------------------------------------

OPERATIONS = ['title', 'mood', 'remove', 'cover']
SKIP = re.compile(r'(^README|\.(md|txt|jpe?g|png|gif|bmp)$)', re.I)


def collect():
    files = []
    for folder in ('fixtures', 'corpus'):
        for root, dirs, names in os.walk(os.path.join(DATA, folder)):
            dirs.sort()
            for name in sorted(names):
                if not SKIP.search(name):
                    path = os.path.join(root, name)
                    files.append((path, os.path.relpath(path, DATA)))
    return sorted(files, key=lambda f: f[1])


def read_known(path):
    known = {}
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            parts = line.split(None, 2)
            if len(parts) < 2 or parts[1] not in OPERATIONS:
                sys.exit('%s:%d: expected "FILE OPERATION reason"' % (path, n))
            known[(parts[0], parts[1])] = parts[2] if len(parts) > 2 else ''
    return known


def init_worker(cli, taglib):
    Ctx.cli, Ctx.taglib = cli, taglib


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--cli', required=True)
    ap.add_argument('--taglib-view')
    ap.add_argument('--jobs', type=int, default=2)
    ap.add_argument('--known', default=os.path.join(HERE, 'known_failures.txt'))
    ap.add_argument('--only', help='run only the files whose name contains this')
    ap.add_argument('--list-failures', action='store_true',
                    help='print every failing case as a line for the known-failures file')
    args = ap.parse_args()
    if not args.taglib_view:
        # A missing reference reader may thin the comparison on a developer's machine, never in CI.
        if os.environ.get('CI', '').lower() == 'true':
            sys.exit('TagLib view not built (libtag1-dev missing), and CI=true needs every reference reader')
        print('TagLib view not built: comparing mutagen\'s view and the audio only')
    files = collect()
    if args.only:
        files = [f for f in files if args.only in f[1]]
    known = read_known(args.known)
    labels = {(f[1], op) for f in files for op in OPERATIONS}
    stale = sorted(k for k in known if k not in labels and not args.only)
    started = time.monotonic()
    with Pool(args.jobs, initializer=init_worker, initargs=(args.cli, args.taglib_view)) as pool:
        results = [r for rs in pool.imap(run_file, files) for r in rs]
    passed, failed, xfailed, xpassed = 0, [], 0, []
    lines = []
    for label, opname, diffs in results:
        key = (label, opname)
        if not diffs:
            if key in known:
                xpassed.append(key)
            else:
                passed += 1
            continue
        lines.append('%s %s %s' % (label, opname, summarize(diffs)))
        expected = key in known
        if expected:
            xfailed += 1
        else:
            failed.append(key)
        print('%s %s %s' % ('XFAIL' if expected else 'FAIL', label, opname))
        for d in diffs[:12]:
            print('    ' + d)
        if len(diffs) > 12:
            print('    ... %d more' % (len(diffs) - 12))
    if args.list_failures:
        print('\n'.join(lines))
    for key in xpassed:
        print('XPASS %s %s: passes now, remove it from %s' % (key[0], key[1], os.path.basename(args.known)))
    for key in stale:
        print('STALE %s %s: listed in %s but no such case' % (key[0], key[1], os.path.basename(args.known)))
    print('%d cases in %.0f s: %d passed, %d failed as listed, %d failed unlisted, %d listed but passed' % (
        len(results), time.monotonic() - started, passed, xfailed, len(failed), len(xpassed)))
    bad = len(failed) + len(xpassed) + len(stale)
    print('%d passed, %d failed' % (passed, bad))
    return 1 if bad else 0


def summarize(diffs):
    """A short reason for the known-failures file."""
    reasons = []
    for d in diffs:
        d = re.sub(r'^(mutagen|taglib): ', '', d)
        m = re.match(r'(\S+) (\S.*?): ', d)
        c = m.group(1) if m else ''
        if d.startswith('no container holds the new '):
            r = '%s not written' % d.split()[5]
        elif 'a new container' in d:
            r = 'adds %s' % d.split(':')[0]
        elif d.startswith('(file) (type)'):
            r = 'mutagen reads it as another kind of file after'
        elif ' (version): ' in d:
            r = '%s %s' % (c, d.split(': ', 1)[1].replace("'", ''))
        elif ' pictures: ' in d or 'lost its pictures' in d:
            r = 'wrong pictures in %s' % c
        elif ', expected ' in d or 'lost it instead' in d:
            r = 'keeps the old value in %s' % d.split(' ')[0].rstrip(':')
        elif 'still ' in d and 'after removing' in d:
            r = 'leaves it in %s' % c
        elif d.startswith('audio'):
            r = 'changes the audio'
        elif 'cannot open' in d:
            r = 'TagLib cannot open it after'
        elif d.startswith('refused'):
            r = 'refuses the write'
        elif d.startswith('failed'):
            r = 'changes the file although it fails'
        elif d.startswith('accepted'):
            r = 'writes a file no reader reads as music'
        elif d.startswith(('exit status', 'left files', 'the test itself')):
            r = d.split(':')[0]
        elif '-> (absent)' in d:
            r = 'drops %s fields' % c
        elif ': (absent) ->' in d:
            r = 'adds %s fields' % c
        else:
            r = 'changes %s fields' % c
        if r not in reasons:
            reasons.append(r)
    text = '; '.join(reasons)
    return text if len(text) <= 150 else text[:147] + '...'


if __name__ == '__main__':
    sys.exit(main())
