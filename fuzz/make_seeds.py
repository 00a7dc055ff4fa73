#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets from the fixtures of the tests.

Usage: fuzz/make_seeds.py REPO_ROOT OUT_DIR

Every string literal of tests/*_test.cpp is taken (W("...") literals are UTF-8 text stored as
Windows-1251); the cards of each MakeDic / MakeDictionary call form one small dictionary. From
these come: dic.dat files and damaged copies of them (fuzz_load_dictionary), markup texts
(fuzz_render_markup), card and query pairs (fuzz_format_card) and whole searches with pump
scripts (fuzz_run_search). A few cards of the documented examples are added, so the corpora are
useful before the tests exist. Nothing is written into the source tree.
"""
import glob
import gzip
import hashlib
import os
import re
import sys
import zlib

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
DIC_CALL = re.compile(r'Make(?:Dic|Dictionary)\(\s*\{(.*?)\}\s*\)', re.S)

BUILTIN_CARDS = [
    "rambler  _n. 1> праздношатающийся; бродяга 2> ползучее растение",
    "scrambler  _n. _рад. шифратор; шифровальное устройство.",
    "apple  яблоко", "Apple  фирма", "'about  около", "bee  пчела", "-bee  суффикс",
    "Ёлка  fir", "ель  spruce", "ant  муравей",
    "home  _n. 1. дом 2. родина а> жилище б> приют",
    "homeless  бездомный", "at home, now  дома 10. десять 26. нет",
    "-ness, -less  суффиксы", "Polish  польский", "polish  полировать",
]
BUILTIN_MARKUP = [
    "<b><b>x</b>y", "<color=clRed>x<color=clBlue>y</color>z", "<i><b>x</i>y",
    "<color=255>r", "<color=$FF0000>b", "<color= clRed>t", "<color=nosuch>t", "<color=>t",
    "a > b", "<B>caps</B><CoLoR=CLRED>x", "<", "<<b>", "<color=clRed", "<color=-$1>s",
    "<color=0x7FFFFFFF>v", "<color=-2147483648>v", "<color=clDefault>d</color><u>u</U>",
]


def unescape(body):
    """Returns the bytes of a C++ string literal body (UTF-8 for its characters)."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        i += 1
        e = body[i] if i < len(body) else "\\"
        i += 1
        simple = {"n": 10, "r": 13, "t": 9, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8,
                  "f": 12, "v": 11, "?": 63}
        if e in simple:
            out.append(simple[e])
        elif e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i:])
            if m:
                out.append(int(m.group(0), 16) & 0xFF)
                i += len(m.group(0))
        elif e in "01234567":
            m = re.match(r"[0-7]{0,2}", body[i:])
            out.append(int(e + m.group(0), 8) & 0xFF)
            i += len(m.group(0))
        else:
            out += e.encode("utf-8")
    return bytes(out)


def to_cp1251(raw):
    try:
        return raw.decode("utf-8").encode("cp1251", errors="replace")
    except UnicodeDecodeError:
        return raw  # already Windows-1251 bytes written as escapes


def enc(text):
    return text.encode("cp1251", errors="replace")


def collect(repo):
    literals, dics = [], []
    for path in sorted(glob.glob(os.path.join(repo, "tests", "*_test.cpp"))):
        with open(path, encoding="utf-8", errors="replace") as f:
            src = f.read()
        literals += [to_cp1251(unescape(m.group(1))) for m in LITERAL.finditer(src)]
        for call in DIC_CALL.finditer(src):
            cards = [to_cp1251(unescape(m.group(1))) for m in LITERAL.finditer(call.group(1))]
            if cards:
                dics.append(cards)
    dics.append([enc(c) for c in BUILTIN_CARDS])
    return literals, dics


class Writer:
    def __init__(self, out, target):
        self.dir = os.path.join(out, target)
        os.makedirs(self.dir, exist_ok=True)
        self.count = 0

    def add(self, data, limit=1 << 16):
        data = bytes(data)[:limit]
        name = hashlib.sha1(data).hexdigest()
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(data)
            self.count += 1


def first_word(card):
    return card.split(b"  ", 1)[0].strip() or card[:3]


def main():
    repo, out = sys.argv[1], sys.argv[2]
    literals, dics = collect(repo)
    cards = sorted({c for d in dics for c in d} | {l for l in literals if b"  " in l})

    load = Writer(out, "fuzz_load_dictionary")
    load.add(b"")
    load.add(b"\x78\xbb\x00\x00\x00\x01\x03\x00")  # a stream that asks for a preset dictionary
    load.add(zlib.compress(b""))
    load.add(zlib.compress(b"\r\n\r\n\n\r\r"))
    load.add(zlib.compress(b"\0" * 64))
    load.add(zlib.compress(b"a" * 60000, 9))
    # Former findings: a CR LF whose LF is the first byte behind a 16-byte block was not
    # counted, and the last card was lost.
    load.add(b"a" * 15 + b"\r\nb")
    load.add(zlib.compress(b"a" * 15 + b"\r\nb"))
    for d in dics:
        for end in (b"\r\n", b"\n", b"\r"):
            text = end.join(d) + end
            z = zlib.compress(text, 9)
            load.add(z)
            load.add(text)  # raw text also reaches the line splitter
        text = b"\r\n".join(d)
        z = zlib.compress(text, 9)
        load.add(z + b"trailing garbage")
        load.add(z[:-4] + bytes([z[-4] ^ 1]) + z[-3:])  # wrong Adler-32
        load.add(gzip.compress(text))
        for eighth in range(1, 8):
            load.add(z[: len(z) * eighth // 8])
        load.add(zlib.compress(text[: len(text) // 2] + b"\0" + text[len(text) // 2:]))

    render = Writer(out, "fuzz_render_markup")
    markups = BUILTIN_MARKUP + [l for l in literals if b"<" in l]
    for i, m in enumerate(markups):
        m = enc(m) if isinstance(m, str) else m
        render.add(bytes([i * 37 % 128]) + m)
    for c in cards[:200]:
        render.add(b"\x00" + c)

    fmt = Writer(out, "fuzz_format_card")
    queries = [b"b", b"i", b"/", b"1", b"color", b"cl", b"=", b"<", enc("е"), enc("Ё"), b" "]
    for c in cards[:300]:
        for q in [first_word(c)] + queries:
            fmt.add(q + b"\0" + c)

    search = Writer(out, "fuzz_run_search")
    scripts = [b"", b"\x01", b"\x05\x05\x01", b"\x06\x0e\x05\x01", b"\x02\x0a\x12\x07",
               b"\x80\x07\x03\x04\x05", b"\x01\x01\x01"]
    for d in dics:
        text = b"\r\n".join(d)
        words = [first_word(c) for c in d[:4]] + [b"home", b"xyzzy", enc("дом"), b"_", b"<"]
        for n, q in enumerate(words):
            for mode in range(3):
                options = mode | 4 | (24 if mode == 2 and n % 2 else 0) | (128 if n % 3 else 0)
                s = scripts[(n + mode) % len(scripts)]
                search.add(bytes([options]) + b"  " + q + b" \0" + s + b"\0" + text, 8192)

    command = Writer(out, "fuzz_dict_command")
    sessions = [
        b"CLIENT dict 1.13\r\nSHOW DB\r\nSHOW STRAT\r\nDEFINE test cat\r\nQUIT\r\n",
        b"OPTION MIME\nDEFINE * cat\nDEFINE ! dog\nMATCH test prefix ca\nSHOW INFO test\n",
        b"MATCH * . hom\nMATCH test suffix at\nMATCH test substring a\nMATCH test lev hoem\n",
        b"MATCH test word " + enc("дом") + b"\nMATCH test translation " + enc("кот") + b"\n",
        b'DEFINE test "say \\"hi\\""\nDEFINE test \'.dot\'\nD test "open\nSTATUS\nHELP\n',
        b"AUTH u k\nSASLAUTH PLAIN\nOPTION FOO\nSHOW SERVER\nFROB\n\n\x00\xff\nQ\n",
    ]
    for s in sessions:
        command.add(s)

    sources = Writer(out, "fuzz_mkdic_sources")
    # A .dict's data on the first line and an index over it behind; a dictzip member; texts of
    # cards in UTF-8 and Windows-1251, with every kind of line end, a BOM and a stray NUL.
    article = "rambler\n   [\u2197r\u00e6mbl\u025c] _n.\n   1) \u0431\u0440\u043e\u0434\u044f\u0433\u0430\n"
    data = article.encode("utf-8")
    sources.add(data.replace(b"\n", b" ") + b"\nrambler\tA\t" + b"B\n")
    sources.add(b"x\n00-database-info\tA\tB\nrambler\tA\tB\nbad\t!\tB\nfar\tZZZZ\tB\n")
    sources.add(gzip.compress(data))
    sources.add(gzip.compress(data) + gzip.compress(data))
    for c in cards[:100]:
        sources.add(c + b"\r\n" + c + b"\n" + c + b"\r")
        sources.add(b"\xef\xbb\xbf" + c + b"\n")
    sources.add(b"a  b\n\0c  d\n")
    sources.add(b"Y/1f\tBA\t" + b"/" * 10 + b"\n")

    forms = Writer(out, "fuzz_word_forms")
    form_cards = [enc(c) for c in [
        "child  [tSaIld] _n. ребёнок", "children  ['tSIldr@n] _pl. от child",
        "bought  [bO:t] _p. и _p-p. от buy 1", "buy  [baI] 1. _v. (bought) покупать",
        "house  [haUs] _n. 1> дом; здание", "keep  _v. to keep house вести дом",
        "doesn't  _разг. = does not", "'d  [-d] _сокр. _разг. от had, should, would: he'd go",
        "is  [Iz] (полная форма) 3-е л. ед. ч. настоящего времени гл. to be",
        "steel  _n. сталь", "become  _v. стать, становиться"]]
    text = b"\r\n".join(form_cards)
    for q, lemmas in [(b"houses", b""), (b"children's", b""), (b"Rogers", b""),
                      (b"don\x92t", b""), (enc("домами"), enc("дом")),
                      (enc("стали"), enc("сталь\nстать")), (enc("смеялся"), enc("смеяться"))]:
        for flags in (7, 6, 15):
            forms.add(bytes([flags]) + q + b"\0" + lemmas + b"\0" + text)

    for w in (load, render, fmt, search, command, forms, sources):
        print(f"{os.path.basename(w.dir)}: {w.count} seeds")


if __name__ == "__main__":
    main()
