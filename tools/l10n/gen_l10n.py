#!/usr/bin/env python3
"""Turns the message catalogue's data files into C++.

Inputs (in --messages): schema.json (each key's kind, parameters and plural or
select argument), en.json (the reference texts) and one <locale>.json per
translated language, all in ICU message syntax. A language without a file
answers with the English texts. fa_AF.json holds only Dari's overrides of
Persian.

Outputs (in --out): l10n/app_localizations.h (the interface) and, per
language, l10n/app_localizations_<code>.h/.cpp. A file is only rewritten when
its content changes, so a data edit recompiles only what it touches.

The keys without parameters (getters and fixed texts, most of the catalogue)
are inline members of the interface that read the language's table of string
literals; only the keys with parameters are virtual methods with a body per
language. A table is cheap to compile where a function per text was not.

Every language file present is checked first; any failure is reported with
the file and key and stops the build (exit status 1) before anything is
written.
"""

import argparse
import json
import os
import re
import sys
from collections import OrderedDict

# (class suffix, file code, locale code); the order of the lookup.
LANGUAGES = [
    ("Ar", "ar", "ar"), ("Cs", "cs", "cs"), ("De", "de", "de"), ("En", "en", "en"),
    ("Es", "es", "es"), ("Fa", "fa", "fa"), ("FaAf", "fa_AF", "fa_AF"),
    ("Fr", "fr", "fr"), ("Hi", "hi", "hi"), ("It", "it", "it"), ("Nl", "nl", "nl"),
    ("Pl", "pl", "pl"), ("Ps", "ps", "ps"), ("Pt", "pt", "pt"), ("Ro", "ro", "ro"),
    ("Sv", "sv", "sv"), ("Tr", "tr", "tr"), ("Ur", "ur", "ur"),
]

PLURAL_FORMS = ["zero", "one", "two", "few", "many", "other"]
EXACT_FORMS = {"=0": "zero", "=1": "one", "=2": "two"}

# The forms a language's plural messages may give, as a rule; a key's schema
# entry may add forms for one language ("forms").
LANGUAGE_FORMS = {
    "ar": {"one", "two", "few", "many", "other"},  # zero too in the first family
    "cs": {"one", "few", "other"},
    "pl": {"one", "few", "many", "other"},
    "ro": {"one", "few", "other"},
}
DEFAULT_FORMS = {"one", "other"}

# Locales written right to left: their classes isolate every inserted value
# (and each file extension their texts name), so a size keeps its number
# beside its unit and ".docx" reads ".docx" among right-to-left words.
RIGHT_TO_LEFT = {"ar", "fa", "fa_AF", "ps", "ur"}
FSI = "\u2068"
LRI = "\u2066"
PDI = "\u2069"
# ".docx" standing as a word of its own (after a space, "(" or at the start),
# not the end of a file name such as "Tax-return.pdf".
EXTENSION = re.compile(r"(?:(?<=[\s(])|^)\.[A-Za-z][A-Za-z0-9]*(?![A-Za-z0-9])")
# What a text writes against a value that belongs to it: "+3", ".{ext}",
# "600 × {height}" before it, "50%", "90°" after it.
PREFIX = re.compile(r"(?:(?<=[\s(\u200e])|^)(?:[+\-\u2212.]|\d+(?: ?[\u00d7/] ?))$")
SUFFIX_SIGNS = "%\u066a\u00b0\u2030"
JOINERS = {"/", " / ", "\u00d7", " \u00d7 "}
# Latin units the texts write after a figure: "12 mm" keeps its unit beside it.
UNIT = re.compile(r" (?:mm|cm|in|pt|px|KB|MB|GB|DPI)(?![A-Za-z])")
# A figure a text writes with its Latin unit ("12.4 MB", "۱۲٫۴ MB", "600 × 750 px")
# or a size written as width by height ("600 × 600"): a right-to-left text
# shows it left to right, between LEFT-TO-RIGHT ISOLATE and POP DIRECTIONAL
# ISOLATE, else the bidi algorithm writes "MB 12.4".
DIGIT = "0-9\u0660-\u0669\u06f0-\u06f9"
FIGURE = f"[{DIGIT}]+(?:[.,\u066b\u066c][{DIGIT}]+)*"
WRITTEN_FIGURE = re.compile(
    f"(?<![{DIGIT}A-Za-z.,\u066b\u066c])"
    f"{FIGURE}(?:(?: ?\u00d7 ?{FIGURE})+(?: ?(?:mm|cm|in|pt|px|KB|MB|GB|DPI|dpi)(?![A-Za-z]))?"
    f"| ?(?:mm|cm|in|pt|px|KB|MB|GB|DPI|dpi)(?![A-Za-z]))")
# What the build check takes for a figure beside a Latin word: any figure
# followed by Latin letters, which right-to-left text would write the wrong
# way round unless isolated.
BARE_FIGURE = re.compile(f"(?<![{DIGIT}A-Za-z.,\u066b\u066c]){FIGURE}[ \u00a0]?[A-Za-z]")

KINDS = {"getter", "fixed", "method", "plural", "select"}
PARAM_TYPES = {"int", "text", "decimal", "object"}


CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
char16_t char32_t class compl concept const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast
else enum explicit export extern false float for friend goto if inline int long
mutable namespace new noexcept not not_eq nullptr operator or or_eq private
protected public register reinterpret_cast requires return short signed sizeof
static static_assert static_cast struct switch template this thread_local throw
true try typedef typeid typename union unsigned using virtual void volatile wchar_t
while xor xor_eq r of
""".split())


def cpp_name(name):
    """A parameter name usable in C++ (a few names in the texts are keywords)."""
    return name + "Value" if name in CPP_KEYWORDS else name


class CatalogueError(Exception):
    pass


# ---------------------------------------------------------------- parsing


class Text:
    def __init__(self, value):
        self.value = value


class Arg:
    def __init__(self, name):
        self.name = name


class Pound:
    """'#' inside a plural form: the count itself."""

    def __init__(self, name):
        self.name = name


class Choice:
    def __init__(self, kind, name, options):
        self.kind = kind  # "plural" or "select"
        self.name = name
        self.options = options  # OrderedDict: selector -> nodes


class Parser:
    """ICU message syntax with the usual apostrophe rule: a quote starts a
    quoted run only before a syntax character, a doubled quote is one quote,
    any other quote is literal."""

    def __init__(self, text):
        self.s = text
        self.i = 0

    def fail(self, message):
        raise CatalogueError(f"{message} at offset {self.i}")

    def parse(self):
        nodes = self.message(None)
        if self.i != len(self.s):
            self.fail("unbalanced '}'")
        return nodes

    def message(self, plural_arg):
        nodes = []
        buf = []

        def flush():
            if buf:
                nodes.append(Text("".join(buf)))
                buf.clear()

        s = self.s
        while self.i < len(s):
            c = s[self.i]
            if c == "'":
                nxt = s[self.i + 1] if self.i + 1 < len(s) else ""
                if nxt == "'":
                    buf.append("'")
                    self.i += 2
                elif nxt in ("{", "}", "|") or (nxt == "#" and plural_arg):
                    self.i += 1
                    while True:
                        if self.i >= len(s):
                            self.fail("unterminated quoted text")
                        if s[self.i] == "'":
                            if s[self.i + 1:self.i + 2] == "'":
                                buf.append("'")
                                self.i += 2
                                continue
                            self.i += 1
                            break
                        buf.append(s[self.i])
                        self.i += 1
                else:
                    buf.append("'")
                    self.i += 1
            elif c == "{":
                flush()
                nodes.append(self.argument())
            elif c == "}":
                break
            elif c == "#" and plural_arg:
                flush()
                nodes.append(Pound(plural_arg))
                self.i += 1
            else:
                buf.append(c)
                self.i += 1
        flush()
        return nodes

    def skip_space(self):
        while self.i < len(self.s) and self.s[self.i].isspace():
            self.i += 1

    def word(self):
        self.skip_space()
        start = self.i
        while self.i < len(self.s) and (self.s[self.i].isalnum() or self.s[self.i] in "_=-."):
            self.i += 1
        if start == self.i:
            self.fail("expected a name")
        return self.s[start:self.i]

    def expect(self, ch):
        self.skip_space()
        if self.i >= len(self.s) or self.s[self.i] != ch:
            self.fail(f"expected '{ch}'")
        self.i += 1

    def argument(self):
        self.i += 1  # '{'
        name = self.word()
        self.skip_space()
        if self.i < len(self.s) and self.s[self.i] == "}":
            self.i += 1
            return Arg(name)
        self.expect(",")
        kind = self.word()
        if kind not in ("plural", "select"):
            self.fail(f"unsupported argument type '{kind}'")
        self.expect(",")
        options = OrderedDict()
        while True:
            self.skip_space()
            if self.i < len(self.s) and self.s[self.i] == "}":
                self.i += 1
                break
            selector = self.word()
            if selector.startswith("offset:"):
                self.fail("plural offsets are not supported")
            self.expect("{")
            sub = self.message(name if kind == "plural" else None)
            self.expect("}")
            if kind == "plural":
                form = EXACT_FORMS.get(selector, selector)
                if form not in PLURAL_FORMS:
                    self.fail(f"unknown plural form '{selector}'")
                selector = form
            if selector in options:
                self.fail(f"form '{selector}' given twice")
            options[selector] = sub
        return Choice(kind, name, options)


def walk(nodes):
    for n in nodes:
        yield n
        if isinstance(n, Choice):
            for sub in n.options.values():
                yield from walk(sub)


def names_used(nodes):
    used = set()
    for n in walk(nodes):
        if isinstance(n, (Arg, Pound, Choice)):
            used.add(n.name)
    return used


def choices(nodes):
    return [n for n in walk(nodes) if isinstance(n, Choice)]


# ---------------------------------------------------------------- checks


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f, object_pairs_hook=OrderedDict)
    except (OSError, ValueError) as e:
        raise CatalogueError(f"{path}: cannot read: {e}")
    if not isinstance(data, dict):
        raise CatalogueError(f"{path}: not a JSON object")
    return data


def check_schema(schema):
    errors = []
    for key, entry in schema.items():
        where = f"schema: {key}"
        if not key or not key[0].islower() or not key.isalnum():
            errors.append(f"{where}: key is not a lower camel case name")
        if key in CPP_KEYWORDS or key in ("localeCode", "setActive", "appLocales", "delegate"):
            errors.append(f"{where}: key clashes with a C++ keyword or a member of the interface")
        kind = entry.get("kind")
        if kind not in KINDS:
            errors.append(f"{where}: unknown kind {kind!r}")
            continue
        if entry.get("family") not in (1, 2, 3):
            errors.append(f"{where}: family must be 1, 2 or 3")
        params = entry.get("params", [])
        names = [p.get("name") for p in params]
        if len(set(names)) != len(names):
            errors.append(f"{where}: a parameter is listed twice")
        for p in params:
            if p.get("type") not in PARAM_TYPES:
                errors.append(f"{where}: parameter {p.get('name')!r} has unknown type {p.get('type')!r}")
            if p.get("words") and p.get("type") != "text":
                errors.append(f"{where}: parameter {p.get('name')!r} holds words but is no text parameter")
            if p.get("type") == "object" and not p.get("cppType"):
                errors.append(f"{where}: object parameter {p.get('name')!r} names no cppType")
        if kind in ("getter", "fixed") and params:
            errors.append(f"{where}: a {kind} takes no parameters")
        if kind in ("method", "plural", "select") and not params:
            errors.append(f"{where}: a {kind} takes parameters")
        types = {p.get("name"): p.get("type") for p in params}
        if kind == "plural":
            for arg in entry.get("plural", []):
                if types.get(arg) != "int":
                    errors.append(f"{where}: plural argument {arg!r} is not an integer parameter")
            if not entry.get("plural"):
                errors.append(f"{where}: plural names no argument")
        if kind == "select":
            if types.get(entry.get("select")) != "text":
                errors.append(f"{where}: select argument is not a text parameter")
            if "other" not in entry.get("cases", []):
                errors.append(f"{where}: select cases must include 'other'")
        for lang, forms in entry.get("forms", {}).items():
            if kind != "plural" and lang not in entry.get("pluralIn", {}):
                errors.append(f"{where}: forms given for {lang}, where it is no plural")
            if not set(forms) <= set(PLURAL_FORMS):
                errors.append(f"{where}: unknown plural form in forms of {lang}")
        for lang, arg in entry.get("pluralIn", {}).items():
            if kind != "method" or types.get(arg) != "int":
                errors.append(f"{where}: pluralIn {lang} needs a method and an integer parameter")
        for lang, arg in entry.get("selectIn", {}).items():
            if kind != "method" or types.get(arg) != "text":
                errors.append(f"{where}: selectIn {lang} needs a method and a text parameter")
            if "other" not in entry.get("cases", []):
                errors.append(f"{where}: select cases must include 'other'")
    return errors


def allowed_forms(entry, lang, english_forms):
    forms = set(LANGUAGE_FORMS.get(lang.split("_")[0], DEFAULT_FORMS))
    if lang == "ar" and entry.get("family") == 1:
        forms.add("zero")
    if "zero" in english_forms:
        forms.add("zero")
    forms |= set(entry.get("forms", {}).get(lang, []))
    return forms


def check_message(key, entry, text, lang, english, values):
    """Returns (nodes, errors) for one message of one language. english holds
    the parsed English message (None while checking English itself)."""
    errors = []
    if not isinstance(text, str):
        return None, ["text is not a string"]
    try:
        nodes = Parser(text).parse()
    except CatalogueError as e:
        return None, [f"cannot parse: {e}"]

    params = {p["name"]: p for p in entry.get("params", [])}
    constants = set(entry.get("constants", []))
    for c in constants:
        if c not in values:
            errors.append(f"build value {c} is not set")
    used = names_used(nodes)
    for name in sorted(used - set(params) - constants):
        errors.append(f"unknown placeholder {{{name}}}")
    for name in sorted(constants - used):
        errors.append(f"build value {{{name}}} is missing")
    for ch in choices(nodes):
        if ch.name in constants:
            errors.append(f"build value {{{ch.name}}} used as a {ch.kind}")

    kind = entry["kind"]
    plural_args = list(entry.get("plural", []))
    plural_in = entry.get("pluralIn", {}).get(lang)
    if plural_in:
        plural_args = [plural_in]
    select_in = entry.get("selectIn", {}).get(lang)
    found_plurals = [c for c in choices(nodes) if c.kind == "plural"]
    found_selects = [c for c in choices(nodes) if c.kind == "select"]

    if kind in ("getter", "fixed"):
        if used - constants:
            errors.append(f"a {kind} takes no placeholders")
    if kind in ("getter", "fixed", "method") and not plural_in:
        if found_plurals:
            errors.append("plural in a message that is not a plural")
    if kind != "select" and not select_in and found_selects:
        errors.append("select in a message that is not a select")

    if kind == "plural" or plural_in:
        seen = [c.name for c in found_plurals]
        if sorted(set(seen)) != sorted(plural_args):
            errors.append(f"must be a plural on {', '.join(plural_args)}"
                          + (f", not on {', '.join(sorted(set(seen)))}" if seen else ""))
        english_forms = set()
        if english is not None:
            for c in choices(english):
                if c.kind == "plural":
                    english_forms |= set(c.options)
        elif kind == "plural":
            for c in found_plurals:
                english_forms |= set(c.options)
        permitted = allowed_forms(entry, lang, english_forms)
        for c in found_plurals:
            if "other" not in c.options:
                errors.append(f"plural on {c.name} has no 'other' form")
            extra = [f for f in c.options if f not in permitted]
            if extra:
                errors.append(f"plural on {c.name} gives form(s) {', '.join(extra)}, not used in {lang}"
                              " (a key that needs it lists it under \"forms\" in the schema)")
            if "zero" in english_forms and "zero" not in c.options:
                errors.append(f"plural on {c.name} lacks the zero form that every language gives")
            if params.get(c.name, {}).get("type") != "int":
                errors.append(f"plural on {c.name}, which is not an integer parameter")

    if kind == "select" or select_in:
        arg = select_in or entry["select"]
        if [c.name for c in found_selects] != [arg]:
            errors.append(f"must be one select on {arg}")
        cases = entry.get("cases", [])
        for c in found_selects:
            if sorted(c.options) != sorted(cases):
                errors.append(f"select cases {', '.join(c.options)} differ from {', '.join(cases)}")

    if kind in ("method", "plural", "select") and english is not None:
        # Every text or number the English message shows must appear in the
        # translation too; only a count may be left to the wording.
        english_used = names_used(english)
        counts = set(plural_args)
        for name in sorted(english_used - used - counts):
            errors.append(f"parameter {{{name}}} is not used")
    return nodes, errors


def load_catalogue(messages_dir, values):
    schema = load_json(os.path.join(messages_dir, "schema.json"))
    errors = check_schema(schema)
    texts = {}
    parsed = {}
    for suffix, code, locale in LANGUAGES:
        path = os.path.join(messages_dir, f"{code}.json")
        if not os.path.exists(path):
            if code == "en":
                raise CatalogueError(f"{path}: the English file is missing")
            continue
        data = load_json(path)
        texts[code] = data
    # Files that name no language of the catalogue are a mistake too.
    known = {code for _, code, _ in LANGUAGES} | {"schema", "fixed"}
    for name in sorted(os.listdir(messages_dir)):
        if name.endswith(".json") and name[:-5] not in known:
            errors.append(f"{name}: not a language of the catalogue")

    order = ["en"] + [c for _, c, _ in LANGUAGES if c != "en"]
    for code in order:
        if code not in texts:
            continue
        data = texts[code]
        fname = f"{code}.json"
        keys = set(data)
        schema_keys = set(schema)
        for k in sorted(keys - schema_keys):
            errors.append(f"{fname}: {k}: key not in the catalogue")
        if code != "fa_AF":
            for k in [k for k in schema if k not in keys]:
                errors.append(f"{fname}: {k}: missing")
        parsed[code] = {}
        for k, text in data.items():
            if k not in schema:
                continue
            english = parsed["en"].get(k) if code != "en" else None
            nodes, errs = check_message(k, schema[k], text, code, english, values)
            errors.extend(f"{fname}: {k}: {e}" for e in errs)
            parsed[code][k] = nodes
    if not errors:
        errors += check_fixed_texts(messages_dir, schema, texts, parsed)
        errors += check_zero_in_one_forms(schema, parsed)
        errors += check_script_figures(parsed)
        errors += check_bare_figures(parsed)
    if errors:
        raise CatalogueError("\n".join(errors))
    return schema, parsed


def check_bare_figures(parsed):
    """A right-to-left text must not write a figure beside a Latin word that
    the generated code leaves outside an isolate ("10 Mo" where only the
    known units are isolated): it would read the wrong way round."""
    errors = []

    def texts(nodes):
        for n in nodes:
            if isinstance(n, Text):
                yield n.value
            elif isinstance(n, Choice):
                for sub in n.options.values():
                    yield from texts(sub)

    for code in sorted(RIGHT_TO_LEFT):
        for key, nodes in parsed.get(code, {}).items():
            for text in texts(isolate_values(nodes)):
                bare = re.sub(f"[{LRI}{FSI}][^{PDI}]*{PDI}", "", text)
                found = BARE_FIGURE.search(bare)
                if found:
                    errors.append(f"{code}.json: {key}: the figure before a Latin word in "
                                  f"\"{bare[found.start():found.end() + 8]}\" is not isolated")
    return errors


def effective_text(texts, code, key):
    """The text a language shows for a key: Dari falls back to Persian, a
    language without a file to English."""
    for c in ([code, "fa"] if code == "fa_AF" else [code]) + ["en"]:
        if key in texts.get(c, {}):
            return c, texts[c][key]
    return None, None


def source_form(nodes):
    """A parsed message written back in plain message syntax."""
    out = []
    for n in nodes:
        if isinstance(n, Text):
            out.append(n.value)
        elif isinstance(n, (Arg, Pound)):
            out.append("{" + n.name + "}")
        else:
            opts = " ".join(f"{f} {{{source_form(sub)}}}" for f, sub in n.options.items())
            out.append(f"{{{n.name}, {n.kind}, {opts}}}")
    return "".join(out)


def check_fixed_texts(messages_dir, schema, texts, parsed):
    """Texts that must read word for word as fixed.json says (optional file).

    Each key maps to: language code (or "*" for every language) -> text;
    "sameAs": another key whose text it must equal, limited by "only" or
    "except" (lists of codes) and overridden by a language's own text; and
    "forms": code -> {"arg.form": text} for single plural forms ("#" and
    the count are written "{arg}"); "holds": code (or "*") -> pieces the
    text must hold, written the same way (a quotation mark around a value, a
    percent sign on its side, a figure in its digits)."""
    path = os.path.join(messages_dir, "fixed.json")
    if not os.path.exists(path):
        return []
    fixed = load_json(path)
    codes = [code for _, code, _ in LANGUAGES]
    errors = []

    def flagged(code, key, message):
        source, _ = effective_text(texts, code, key)
        errors.append(f"{source or code}.json: {key}: {message}" + (f" (shown in {code})" if source != code else ""))

    for key, rule in fixed.items():
        if key not in schema:
            errors.append(f"fixed.json: {key}: key not in the catalogue")
            continue
        langs = [k for k in rule if k not in ("sameAs", "only", "except", "forms", "holds")]
        langs += rule.get("only", []) + rule.get("except", []) + list(rule.get("forms", {}))
        langs += list(rule.get("holds", {}))
        for code in langs:
            if code != "*" and code not in codes:
                errors.append(f"fixed.json: {key}: {code} is not a language of the catalogue")
        other = rule.get("sameAs")
        if other is not None and other not in schema:
            errors.append(f"fixed.json: {key}: sameAs names {other}, not in the catalogue")
            continue
        for code in codes:
            _, text = effective_text(texts, code, key)
            want = rule.get(code, rule.get("*"))
            if want is not None:
                if text != want:
                    flagged(code, key, f"must read {want!r}, not {text!r}")
                continue
            if other is None:
                continue
            if code in rule.get("except", []) or ("only" in rule and code not in rule["only"]):
                continue
            _, other_text = effective_text(texts, code, other)
            if text != other_text:
                flagged(code, key, f"must read like {other} ({other_text!r}), not {text!r}")
        for code, forms in rule.get("forms", {}).items():
            source, _ = effective_text(texts, code, key)
            nodes = parsed.get(source, {}).get(key)
            plurals = {c.name: c for c in choices(nodes or []) if c.kind == "plural"}
            for where, want in forms.items():
                arg, _, form = where.partition(".")
                got = plurals.get(arg)
                got = source_form(got.options[form]) if got and form in got.options else None
                if got != want:
                    flagged(code, key, f"plural on {arg}, form {form}, must read {want!r}, not {got!r}")
        holds = rule.get("holds", {})
        for code in codes:
            source, _ = effective_text(texts, code, key)
            nodes = parsed.get(source, {}).get(key)
            if nodes is None:
                continue
            written = source_form(nodes)
            for piece in holds.get(code, holds.get("*", [])):
                if piece not in written:
                    flagged(code, key, f"must hold {piece!r}: {written!r}")
    return errors


# Languages whose own figures are Extended Arabic-Indic digits and whose
# percent sign is the Arabic one; inserted counts stay ASCII.
PERSIAN_DIGITS = ("fa", "fa_AF", "ps")
FIGURES = re.compile(r"[0-9\u06F0-\u06F9\u0660-\u0669]+(?:[.,\u066B\u066C][0-9\u06F0-\u06F9\u0660-\u0669]+)*")


def fixed_text(nodes):
    return "".join(n.value for n in walk(nodes) if isinstance(n, Text))


def check_script_figures(parsed):
    """Persian, Dari and Pashto write "\u066a" where English writes "%" and
    "\u06f1" where a one form writes a fixed 1; Dari's own texts keep the
    figures of the Persian ones, in the same digits."""
    errors = []
    ascii_one = re.compile(r"(?<![0-9\u06F0-\u06F9])1(?![0-9\u06F0-\u06F9])")
    for code in PERSIAN_DIGITS:
        for key, nodes in parsed.get(code, {}).items():
            if "%" in fixed_text(nodes):
                errors.append(f"{code}.json: {key}: writes '%' where {code} writes '\u066a'")
            for c in choices(nodes):
                for form in ("one", "=1"):
                    if c.kind == "plural" and form in c.options and ascii_one.search(fixed_text(c.options[form])):
                        errors.append(f"{code}.json: {key}: the {form} form of {c.name} writes 1 where {code} "
                                      "writes \u06f1")
    persian = parsed.get("fa", {})
    for key, nodes in parsed.get("fa_AF", {}).items():
        if key not in persian:
            continue
        own = sorted(FIGURES.findall(fixed_text(nodes)))
        theirs = sorted(FIGURES.findall(fixed_text(persian[key])))
        if own != theirs:
            errors.append(f"fa_AF.json: {key}: writes the figures {' '.join(own) or 'none'} where Persian writes "
                          f"{' '.join(theirs) or 'none'}")
    return errors


# Languages whose plural category "one" also holds 0 (CLDR: French and
# Portuguese i = 0,1; Hindi, Persian and Dari i = 0 or n = 1).
ONE_HOLDS_ZERO = ("fr", "pt", "hi", "fa", "fa_AF")


def check_zero_in_one_forms(schema, parsed):
    """In the first and third families 0 takes the "one" form in those
    languages, so a one form that writes a fixed 1 would show "1" for
    nothing. It must insert the count, or the message must give a zero form,
    unless the schema lists the argument under "neverZero"."""
    errors = []
    one_digit = re.compile(r"(?<![0-9\u06F0-\u06F9])[1\u06F1](?![0-9\u06F0-\u06F9])")
    for code in ONE_HOLDS_ZERO:
        for key, nodes in parsed.get(code, {}).items():
            entry = schema[key]
            if entry.get("family") == 2 or nodes is None:
                continue
            for c in choices(nodes):
                if c.kind != "plural" or "one" not in c.options or "zero" in c.options:
                    continue
                if c.name in entry.get("neverZero", []):
                    continue
                form = c.options["one"]
                inserted = any(isinstance(n, (Arg, Pound)) and n.name == c.name for n in walk(form))
                fixed_text = "".join(n.value for n in walk(form) if isinstance(n, Text))
                if not inserted and one_digit.search(fixed_text):
                    errors.append(f"{code}.json: {key}: the one form of {c.name} writes a fixed 1, but 0 takes "
                                  f"it in {code}: insert {{{c.name}}} or give a zero form")
    return errors


# ---------------------------------------------------------------- emitting


def cpp_string(value):
    out = []
    for ch in value:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "?":
            out.append("?")
        elif o < 0x20 or o == 0x7F:
            out.append(f"\\u{o:04X}" if o >= 0xA0 else f"\\{o:03o}")
        elif o < 0x80:
            out.append(ch)
        elif o <= 0xFFFF:
            out.append(f"\\u{o:04X}")
        else:
            out.append(f"\\U{o:08X}")
    return '"' + "".join(out) + '"'


def literal(value):
    return f"QStringLiteral({cpp_string(value)})"


def cpp_param_type(p):
    t = p["type"]
    if t in ("int", "decimal"):
        return "int"
    if t == "text":
        return "const QString&"
    return p["cppType"]


def signature(entry, used=None, cls=None):
    parts = []
    for p in entry.get("params", []):
        name = p["name"]
        if used is not None and name not in used:
            parts.append(cpp_param_type(p))
        else:
            parts.append(f"{cpp_param_type(p)} {cpp_name(name)}")
    return ", ".join(parts)


class Isolated:
    """A value, with the signs written against it ("+3", "50%", "2/5",
    ".docx"), that a right-to-left text shows in its own order."""

    def __init__(self, parts):
        self.parts = parts  # Text and Arg/Pound nodes


def isolate_values(nodes, after_value=False):
    """The message as a right-to-left class writes it: each value and each
    file extension its text names isolated. A text right after a value does
    not start a word ("{name}.pdf")."""
    out = []
    items = list(nodes)
    i = 0
    while i < len(items):
        n = items[i]
        if isinstance(n, Text):
            skip = 1 if after_value else 0
            text = EXTENSION.sub(lambda m: m.group(0) if m.start() < skip else FSI + m.group(0) + PDI, n.value)
            out.append(Text(WRITTEN_FIGURE.sub(lambda m: LRI + m.group(0) + PDI, text)))
            after_value = False
        elif isinstance(n, Choice):
            out.append(Choice(n.kind, n.name, OrderedDict(
                (k, isolate_values(v, after_value)) for k, v in n.options.items())))
            after_value = True
        else:
            parts = [n]
            prev = out[-1].value if out and isinstance(out[-1], Text) else ""
            prefix = PREFIX.search(prev)
            if prefix:
                out[-1] = Text(prev[:prefix.start()])
                parts.insert(0, Text(prefix.group(0)))
            # "{done}/{total}" and "{width} × {height}" read as one figure.
            while (i + 2 < len(items) and isinstance(items[i + 1], Text) and items[i + 1].value in JOINERS
                   and isinstance(items[i + 2], (Arg, Pound))):
                parts += [items[i + 1], items[i + 2]]
                i += 2
            following = items[i + 1].value if i + 1 < len(items) and isinstance(items[i + 1], Text) else ""
            unit = UNIT.match(following)
            if following and following[0] in SUFFIX_SIGNS:
                parts.append(Text(following[0]))
                items[i + 1] = Text(following[1:])
            elif unit:
                parts.append(Text(unit.group(0)))
                items[i + 1] = Text(following[unit.end():])
            out.append(Isolated(parts))
            after_value = True
        i += 1
    return [n for n in out if not (isinstance(n, Text) and not n.value)]


def words_param(name, entry):
    """Whether the caller passes catalogue words for the parameter (schema
    "words": true): they keep their language's direction."""
    return any(p["name"] == name and p.get("words") for p in entry.get("params", []))


def isolated_expr(n, entry, values):
    if len(n.parts) == 1 and isinstance(n.parts[0], Arg) and words_param(n.parts[0].name, entry):
        return f"l10n::isolateWords(localeCode(), {cpp_name(n.parts[0].name)})"
    flat = flat_text(n.parts, entry, values)
    if flat is not None:
        return literal(FSI + flat + PDI)
    pieces = [literal(p.value) if isinstance(p, Text) else value_expr(p.name, entry, values) for p in n.parts]
    return f"l10n::isolate({' + '.join(pieces)})"


def value_expr(name, entry, values):
    if name in entry.get("constants", []):
        return literal(values[name])
    p = {q["name"]: q for q in entry.get("params", [])}[name]
    name = cpp_name(name)
    if p["type"] == "int":
        return f"QString::number({name})"
    if p["type"] == "decimal":
        return f"l10n::formatDecimal(localeCode(), {name})"
    if p["type"] == "text":
        return name
    return f"l10n::textForm({name})"


def flat_text(nodes, entry, values):
    """Literal text of a message without arguments (constants substituted)."""
    out = []
    for n in nodes:
        if isinstance(n, Text):
            out.append(n.value)
        elif isinstance(n, Arg) and n.name in entry.get("constants", []):
            out.append(values[n.name])
        elif isinstance(n, Isolated):
            inner = flat_text(n.parts, entry, values)
            if inner is None:
                return None
            out.append(FSI + inner + PDI)
        else:
            return None
    return "".join(out)


def emit_nodes(nodes, entry, values, family, indent, out):
    pad = "    " * indent
    for n in nodes:
        if isinstance(n, Text):
            out.append(f"{pad}r += {literal(n.value)};")
        elif isinstance(n, Isolated):
            out.append(f"{pad}r += {isolated_expr(n, entry, values)};")
        elif isinstance(n, (Arg, Pound)):
            out.append(f"{pad}r += {value_expr(n.name, entry, values)};")
        elif n.kind == "plural":
            forms = [f for f in PLURAL_FORMS if f in n.options]
            mask = " | ".join(f"l10n::formBit(l10n::PluralForm::{f})" for f in forms)
            out.append(f"{pad}switch (l10n::choosePluralForm(localeCode(), {cpp_name(n.name)}, "
                       f"l10n::PluralRules::family{family}, {mask})) {{")
            for f in forms:
                if f == "other":
                    continue
                out.append(f"{pad}case l10n::PluralForm::{f}:")
                emit_nodes(n.options[f], entry, values, family, indent + 1, out)
                out.append(f"{pad}    break;")
            out.append(f"{pad}default:")
            emit_nodes(n.options["other"], entry, values, family, indent + 1, out)
            out.append(f"{pad}    break;")
            out.append(f"{pad}}}")
        else:
            cases = [c for c in n.options if c != "other"]
            case_list = ", ".join(f"u{cpp_string(c)}" for c in cases)
            rule = "lastSegment" if family == 3 else "exact"
            out.append(f"{pad}switch (l10n::selectCase({cpp_name(n.name)}, {{{case_list}}}, l10n::SelectRule::{rule})) {{")
            for i, c in enumerate(cases):
                out.append(f"{pad}case {i}:")
                emit_nodes(n.options[c], entry, values, family, indent + 1, out)
                out.append(f"{pad}    break;")
            out.append(f"{pad}default:")
            emit_nodes(n.options["other"], entry, values, family, indent + 1, out)
            out.append(f"{pad}    break;")
            out.append(f"{pad}}}")


def emit_member(cls, key, entry, nodes, values, rtl=False):
    kind = entry["kind"]
    used = names_used(nodes)
    if rtl:
        nodes = isolate_values(nodes)
    flat = flat_text(nodes, entry, values)
    if kind in ("getter", "fixed") or (flat is not None and not entry.get("params")):
        return [f"QString {cls}::{key}() const", "{", f"    return {literal(flat)};", "}", ""]
    lines = [f"QString {cls}::{key}({signature(entry, used)}) const", "{"]
    only_text = all(isinstance(n, (Text, Arg, Isolated)) for n in nodes)
    if only_text:
        pieces = []
        for n in nodes:
            if isinstance(n, Text):
                pieces.append(literal(n.value))
            elif isinstance(n, Isolated):
                pieces.append(isolated_expr(n, entry, values))
            else:
                pieces.append(value_expr(n.name, entry, values))
        if not pieces:
            pieces = ["QString()"]
        if len(pieces) == 1 and not pieces[0].startswith(("QString", "l10n::isolate")):
            pieces = [f"QString({pieces[0]})"]
        lines.append(f"    return {' + '.join(pieces)};")
    else:
        lines.append("    QString r;")
        emit_nodes(nodes, entry, values, entry["family"], 1, lines)
        lines.append("    return r;")
    lines += ["}", ""]
    return lines


def in_table(entry):
    """A key without parameters: its text is an entry of the language's table."""
    return entry["kind"] in ("getter", "fixed")


def table_keys(schema):
    return [k for k, e in schema.items() if in_table(e)]


def table_text(entry, nodes, values, rtl):
    if rtl:
        nodes = isolate_values(nodes)
    return flat_text(nodes, entry, values)


def u16_literal(value):
    return "u" + cpp_string(value)


def emit_table(cls, keys, schema, source, values, rtl, fallback):
    """The language's texts of the table keys, in the interface's order, one
    after another in one array, each ended by a null, and where each starts;
    a key the language leaves to its fallback starts nowhere. Offsets need no
    relocation when the library loads, where a pointer per text took one (and
    a written page) in every process."""
    chars = []
    starts = []
    at = 0
    for k in keys:
        if k in source:
            text = table_text(schema[k], source[k], values, rtl)
            chars.append(f"    u{cpp_string(text)[:-1]}\\0\"  // {k}")
            starts.append(f"    {at},  // {k}")
            at += len(text.encode("utf-16-le")) // 2 + 1
        else:
            starts.append(f"    AppLocalizationsTexts::none,  // {k}")
    if not keys:
        starts.append("    AppLocalizationsTexts::none,")
    c = ["namespace {", "",
         "// The texts of the keys without parameters, in the interface's order.",
         "constexpr char16_t kChars[] ="]
    c += chars + ['    u"";', "constexpr std::uint32_t kStarts[] = {"] + starts
    c += ["};", "", "}  // namespace", "",
          f"const AppLocalizationsTexts {cls}::texts{{kChars, kStarts, {fallback}}};", ""]
    return c


def declaration(key, entry, pure, index=None):
    if pure and index is not None:
        return f"    QString {key}() const {{ return text({index}); }}"
    tail = " = 0;" if pure else " override;"
    return f"    virtual QString {key}({signature(entry)}) const{tail}" if pure \
        else f"    QString {key}({signature(entry)}) const{tail}"


HEADER_TOP = """\
// Generated by tools/l10n/gen_l10n.py from app/l10n/messages; do not edit.
//
// The message catalogue: one getter per message key without parameters, one
// method per key with parameters (positional, in the documented order).
//
// Getting the active catalogue:
//   - inside a widget: AppLocalizations::of(widget) returns the catalogue of
//     the widget's window (set with AppLocalizations::setActive on the root
//     window; dialogs and other top-level windows find it through their
//     parents); AppLocalizations::sharedOf(widget) gives it as a shared
//     pointer to keep;
//   - for a given locale: lookupAppLocalizations(Locale("de")) returns a new
//     catalogue, or throws UnsupportedLocaleError;
//   - AppLocalizations::delegate() is the loader the root view uses, and
//     AppLocalizations::appLocales() the offered locales in order.
// Catalogues are immutable and used on the main thread.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "l10n/locale.h"

namespace orvel {

"""


def emit_interface(schema):
    forward = sorted({p["cppType"] for e in schema.values() for p in e.get("params", [])
                      if p["type"] == "object"})
    lines = [HEADER_TOP]
    for t in forward:
        lines.append(f"enum class {t};  // shown by its text form where a message shows it")
    if forward:
        lines.append("")
    lines.append("class AppLocalizationsDelegate;")
    lines.append("")
    lines.append("""\
// A language's texts of the keys without parameters: each key's text starts
// at its entry of starts (in the order of the interface's getters) in chars
// and ends with a null; an entry of none takes the text of the fallback table
// (Dari's of the Persian one).
struct AppLocalizationsTexts {
    static constexpr std::uint32_t none = 0xFFFFFFFF;
    const char16_t* chars;
    const std::uint32_t* starts;
    const AppLocalizationsTexts* fallback;
};
""")
    lines.append("""\
// Raised by lookupAppLocalizations for a language the catalogue does not have.
class UnsupportedLocaleError : public std::runtime_error {
public:
    explicit UnsupportedLocaleError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Raised by the window lookup (app/ui) when no catalogue is set for a window.
class MissingLocalizationsError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class AppLocalizations {
public:
    virtual ~AppLocalizations();
    AppLocalizations(const AppLocalizations&) = delete;
    AppLocalizations& operator=(const AppLocalizations&) = delete;

    // "ar" ... "ur", or "fa_AF" for Dari: plural forms and decimal numbers
    // follow it.
    const QString& localeCode() const { return _localeCode; }

    // The 18 offered locales, in the order the language choices use.
    static const QList<Locale>& appLocales();
    static const AppLocalizationsDelegate& delegate();
""")
    index = {k: i for i, k in enumerate(table_keys(schema))}
    for key, entry in schema.items():
        lines.append(declaration(key, entry, True, index.get(key)))
    lines.append("""
protected:
    AppLocalizations(QString localeCode, const AppLocalizationsTexts& table);

private:
    // The text of a key without parameters, from the language's table.
    QString text(int key) const;

    const QString _localeCode;
    const AppLocalizationsTexts* const _texts;
};

// A new catalogue for the locale (Dari for fa with region AF, else by
// language); throws UnsupportedLocaleError for any other language.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const Locale& locale);

}  // namespace orvel
""")
    return "\n".join(lines)


def emit_untranslated(suffix, code, locale):
    """A language without a data file answers the English texts by deriving
    from the English class, so its texts are not compiled a second time."""
    cls = f"AppLocalizations{suffix}"
    final = "" if suffix == "Fa" else " final"
    h = ["// Generated by tools/l10n/gen_l10n.py from app/l10n/messages; do not edit.",
         "#pragma once", "", '#include "l10n/app_localizations_en.h"', "", "namespace orvel {", "",
         f"// {cls}: locale \"{locale}\"; answers the English texts until its translation lands.",
         f"class {cls}{final} : public AppLocalizationsEn {{", "public:", f"    {cls}();"]
    if suffix == "Fa":
        h += ["", "protected:", f"    {cls}(QString localeCode, const AppLocalizationsTexts& table);"]
    h += ["};", "", "}  // namespace orvel", ""]
    c = ["// Generated by tools/l10n/gen_l10n.py from app/l10n/messages; do not edit.",
         f'#include "l10n/app_localizations_{code.lower()}.h"', "", "namespace orvel {", ""]
    if suffix == "Fa":
        c += [f"{cls}::{cls}() : {cls}(QStringLiteral(\"fa\"), texts) {{}}",
              f"{cls}::{cls}(QString localeCode, const AppLocalizationsTexts& table)",
              "    : AppLocalizationsEn(std::move(localeCode), table)", "{", "}", ""]
    else:
        c += [f"{cls}::{cls}() : AppLocalizationsEn(QStringLiteral({cpp_string(locale)}), texts) {{}}", ""]
    c += ["}  // namespace orvel", ""]
    return "\n".join(h), "\n".join(c)


def emit_language(suffix, code, locale, schema, parsed, values):
    if suffix not in ("En", "FaAf") and code not in parsed:
        return emit_untranslated(suffix, code, locale)
    cls = f"AppLocalizations{suffix}"
    base = "AppLocalizationsFa" if suffix == "FaAf" else "AppLocalizations"
    if suffix == "FaAf":
        source = parsed.get("fa_AF", {})
        keys = [k for k in schema if k in source]
    else:
        keys = list(schema)
        source = parsed.get(code) or parsed["en"]
    methods = [k for k in keys if not in_table(schema[k])]
    final = "" if suffix in ("Fa", "En") else " final"
    h = [f"// Generated by tools/l10n/gen_l10n.py from app/l10n/messages; do not edit.",
         "#pragma once", ""]
    if suffix == "FaAf":
        h.append('#include "l10n/app_localizations_fa.h"')
    else:
        h.append('#include "l10n/app_localizations.h"')
    h += ["", "namespace orvel {", ""]
    answers = "its own texts" if code in parsed else "the English texts until its translation lands"
    if suffix == "FaAf":
        answers = "its own texts where Dari differs, the Persian ones elsewhere"
    h.append(f"// {cls}: locale \"{locale}\"; answers {answers}.")
    h.append(f"class {cls}{final} : public {base} {{")
    h.append("public:")
    h.append(f"    {cls}();")
    for k in methods:
        h.append(declaration(k, schema[k], False))
    h += ["", "    // The texts of the keys without parameters.",
          "    static const AppLocalizationsTexts texts;"]
    if suffix in ("Fa", "En"):
        h += ["", "protected:", f"    {cls}(QString localeCode, const AppLocalizationsTexts& table);"]
    h += ["};", "", "}  // namespace orvel", ""]

    c = [f"// Generated by tools/l10n/gen_l10n.py from app/l10n/messages; do not edit.",
         f'#include "l10n/app_localizations_{code.lower()}.h"', "",
         '#include "l10n/message_rules.h"', "", "namespace orvel {", ""]
    rtl = locale in RIGHT_TO_LEFT
    fallback = "&AppLocalizationsFa::texts" if suffix == "FaAf" else "nullptr"
    c += emit_table(cls, table_keys(schema), schema, source, values, rtl, fallback)
    if suffix == "FaAf":
        c += [f"{cls}::{cls}() : AppLocalizationsFa(QStringLiteral(\"fa_AF\"), texts) {{}}", ""]
    elif suffix in ("En", "Fa"):
        c += [f"{cls}::{cls}() : {cls}(QStringLiteral({cpp_string(locale)}), texts) {{}}",
              f"{cls}::{cls}(QString localeCode, const AppLocalizationsTexts& table)",
              "    : AppLocalizations(std::move(localeCode), table)", "{", "}", ""]
    else:
        c += [f"{cls}::{cls}() : AppLocalizations(QStringLiteral({cpp_string(locale)}), texts) {{}}", ""]
    for k in methods:
        c += emit_member(cls, k, schema[k], source[k], values, rtl)
    c += ["}  // namespace orvel", ""]
    return "\n".join(h), "\n".join(c)


def emit_every_message(schema):
    """For the tests: every key of the interface with the text it gives, a
    method called with sample values (its numbers 3; its texts the value, or
    the words where the caller passes catalogue words). Keys that take an
    object are left out."""
    c = ["// Generated by tools/l10n/gen_l10n.py from app/l10n/messages; do not edit.",
         '#include "l10n/every_message.h"', "", "namespace orvel::l10n {", "",
         "QList<KeyText> everyMessage(const AppLocalizations& l, const QString& value, const QString& words)",
         "{", "    QList<KeyText> out;"]
    for k, e in schema.items():
        params = e.get("params", [])
        if any(p["type"] == "object" for p in params):
            continue
        args = ", ".join("3" if p["type"] in ("int", "decimal") else ("words" if p.get("words") else "value")
                         for p in params)
        c.append(f"    out.append(KeyText{{QStringLiteral(\"{k}\"), l.{k}({args})}});")
    c += ["    return out;", "}", "", "}  // namespace orvel::l10n", ""]
    h = ["// Generated by tools/l10n/gen_l10n.py from app/l10n/messages; do not edit.", "#pragma once", "",
         '#include "l10n/app_localizations.h"', "", "#include <QList>", "", "namespace orvel::l10n {", "",
         "struct KeyText {", "    QString key;", "    QString text;", "};", "",
         "// Every key's text (see emit_every_message in the generator).",
         "QList<KeyText> everyMessage(const AppLocalizations& l, const QString& value, const QString& words);", "",
         "}  // namespace orvel::l10n", ""]
    return "\n".join(h), "\n".join(c)


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return False
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(tmp, path)
    return True


def output_files(out_dir):
    files = [os.path.join(out_dir, "l10n", "app_localizations.h")]
    for _, code, _ in LANGUAGES:
        base = os.path.join(out_dir, "l10n", f"app_localizations_{code.lower()}")
        files += [base + ".h", base + ".cpp"]
    return files


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--messages", required=True, help="folder of schema.json and <locale>.json")
    ap.add_argument("--out", help="folder to write l10n/*.h and *.cpp into")
    ap.add_argument("--value", action="append", default=[], metavar="NAME=TEXT",
                    help="a build value written into the texts where {NAME} stands")
    ap.add_argument("--check-only", action="store_true", help="run the checks, write nothing")
    ap.add_argument("--stamp", help="file touched after a successful run")
    args = ap.parse_args(argv)

    values = {}
    for v in args.value:
        name, sep, text = v.partition("=")
        if not sep:
            ap.error(f"--value {v!r} is not NAME=TEXT")
        values[name] = text
    try:
        schema, parsed = load_catalogue(args.messages, values)
    except CatalogueError as e:
        print(f"gen_l10n: catalogue check failed:\n{e}", file=sys.stderr)
        return 1
    if args.check_only:
        return 0
    if not args.out:
        ap.error("--out is required unless --check-only is given")

    out = os.path.join(args.out, "l10n")
    write_if_changed(os.path.join(out, "app_localizations.h"), emit_interface(schema))
    for suffix, code, locale in LANGUAGES:
        h, c = emit_language(suffix, code, locale, schema, parsed, values)
        base = os.path.join(out, f"app_localizations_{code.lower()}")
        write_if_changed(base + ".h", h)
        write_if_changed(base + ".cpp", c)
    h, c = emit_every_message(schema)
    write_if_changed(os.path.join(out, "every_message.h"), h)
    write_if_changed(os.path.join(out, "every_message.cpp"), c)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
