#!/usr/bin/env python3
"""Fails on any use in src/ that breaks the layering, naming the file, the line and the rule.

Folders are layers; a file uses only its own layer or those below. The page areas
(src/screens/<area>) stand alone: an area uses only itself, the shared area and the layers below,
and the shared area uses no other area. Checked are C++ includes (with a folder, and without one
as the compiler finds the file), the QML files' imports and the QML types they use.

Usage: check_layers.py [root], root being the folder holding src/ (default: this repository)."""
import os
import re
import sys

# From the bottom. Folders on one line form one layer.
LAYERS = [
    ["core"],
    ["platform"],
    ["api"],
    ["vpn"],
    ["account", "store", "content", "config"],
    ["ui"],
    ["desktop"],
    ["screens"],
    ["app"],
]
# The folder of the page areas, and its area for what two areas share, which every area may use.
SCREENS = "screens"
SHARED_AREA = "shared"

RANK = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'\s*#\s*include\s*(["<])([^">]+)[">]')
QML_IMPORT = re.compile(r'\s*import\s+(?:"([^"]+)"|([A-Za-z_][\w.]*))(?:\s+[\d.]+)?(?:\s+as\s+(\w+))?')
CXX_CLASS = re.compile(r'^\s*(?:class|struct)\s+(?:[A-Z_][A-Z0-9_]*\s+)?(\w+)(?:\s+final)?\s*(?::[^;]*)?(?:\{.*)?$')
CXX_QML_NAME = re.compile(r'\bQML_(ELEMENT|NAMED_ELEMENT\s*\(\s*(\w+)\s*\))')
QML_MODULE = re.compile(r'qt_add_qml_module\s*\(\s*\S+[^)]*?\bURI\s+([\w.]+)', re.S)
TYPE_NAME = re.compile(r'(?<![\w.$])([A-Z]\w*)')


class Place:
    """Where a path under src/ sits: its layer and, in src/screens, its page area."""

    def __init__(self, relative):
        parts = relative.replace(os.sep, "/").split("/")
        self.top = parts[0]
        self.rank = RANK.get(self.top)
        self.area = parts[1] if self.top == SCREENS and len(parts) > 2 else None

    def name(self):
        return f"{SCREENS}/{self.area}" if self.area else self.top


def crossing(source, target):
    """The rule a use from source of target breaks, or None."""
    if source.rank is None or target.rank is None:
        return None
    if target.rank > source.rank:
        return "layer", f"{target.name()} is a higher layer than {source.name()}"
    if source.area and target.area and target.area != source.area and target.area != SHARED_AREA:
        return "area", (f"{target.name()} is another page area; {source.name()} uses only itself, "
                        f"{SCREENS}/{SHARED_AREA} and the layers below")
    return None


class Tree:
    def __init__(self, root):
        self.src = os.path.join(root, "src")
        self.files = []
        for directory, folders, files in os.walk(self.src):
            folders.sort()
            self.files.extend(os.path.join(directory, name) for name in sorted(files))
        # As src/CMakeLists.txt adds them: src, then every folder holding a header (the generated
        # QML type registrations include headers by file name alone).
        header_dirs = sorted({os.path.dirname(path) for path in self.files if path.endswith(".h")})
        self.include_dirs = [self.src] + [d for d in header_dirs if d != self.src]
        self.problems = []

    def relative(self, path):
        return os.path.relpath(path, self.src).replace(os.sep, "/")

    def inside(self, path):
        return os.path.commonpath([self.src, os.path.abspath(path)]) == os.path.abspath(self.src)

    def report(self, path, number, rule, text):
        self.problems.append(f"src/{self.relative(path)}:{number}: [{rule}] {text}")

    # C++ includes

    def resolve_include(self, directory, name, quoted):
        # Quotes look beside the including file first, then where angle brackets look.
        for base in ([directory] if quoted else []) + self.include_dirs:
            candidate = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(candidate):
                return candidate
        return None

    def check_includes(self, path, lines):
        source = Place(self.relative(path))
        directory = os.path.dirname(path)
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted, name = match.group(1) == '"', match.group(2)
            found = self.resolve_include(directory, name, quoted)
            if found is None or not self.inside(found):
                # Not ours, or generated: only the folder written tells where it is.
                if quoted and "/" in name:
                    broken = crossing(source, Place(name))
                    if broken:
                        self.report(path, number, broken[0], f'includes "{name}": {broken[1]}')
                continue
            target = Place(self.relative(found))
            if "/" not in name and os.path.dirname(found) != directory and (
                    target.rank != source.rank or target.area != source.area):
                self.report(path, number, "folder",
                            f'includes "{name}" without a folder, which finds src/{self.relative(found)} in '
                            f'{target.name()}, another layer or area: write its folder')
                continue
            broken = crossing(source, target)
            if broken:
                self.report(path, number, broken[0], f'includes "{name}": {broken[1]}')

    # QML

    def qml_types(self):
        """Type name -> defining file, from the .qml file names and the headers' QML_ELEMENT and
        QML_NAMED_ELEMENT declarations."""
        types = {}
        for path in self.files:
            name = os.path.basename(path)
            if name.endswith(".qml") and name[:1].isupper():
                types.setdefault(name[:-4], path)
            elif name.endswith(".h"):
                current = None
                for line in read_lines(path):
                    declared = CXX_CLASS.match(line)
                    if declared:
                        current = declared.group(1)
                    element = CXX_QML_NAME.search(line)
                    if element and (element.group(2) or current):
                        types.setdefault(element.group(2) or current, path)
        return types

    def qml_modules(self):
        """Module URI -> its folder, from the qt_add_qml_module calls under src."""
        modules = {}
        for path in self.files:
            if os.path.basename(path) == "CMakeLists.txt":
                for uri in QML_MODULE.findall("".join(read_lines(path))):
                    modules[uri] = os.path.dirname(path)
        return modules

    def check_qml(self, path, lines, types, modules):
        source = Place(self.relative(path))
        directory = os.path.dirname(path)
        qualifiers = set()
        for number, line in enumerate(lines, 1):
            match = QML_IMPORT.match(line)
            if not match:
                continue
            folder_text, module, qualifier = match.groups()
            if module:
                if module in modules:
                    qualifiers.add(qualifier)
                    self.check_qml_target(path, number, source, modules[module], f"imports module {module}")
                continue
            target = folder_text
            if target.startswith("qrc:/"):
                # The module's files sit under its URI in the resources.
                prefixes = [f"qrc:/{uri.replace('.', '/')}/" for uri in modules]
                prefix = next((p for p in prefixes if target.startswith(p)), None)
                if prefix is None:
                    continue
                target = os.path.join(self.src, target[len(prefix):])
            elif re.match(r"^\w+:", target):
                continue
            else:
                target = os.path.join(directory, target)
            target = os.path.normpath(target)
            if not os.path.isdir(target):
                target = os.path.dirname(target)
            self.check_qml_target(path, number, source, target, f'imports "{folder_text}"')
        own = os.path.basename(path)[:-4]
        text = strip_qml(lines)
        seen = set()
        uses = [(m.start(), m.group(1)) for m in TYPE_NAME.finditer(text)]
        for q in filter(None, qualifiers):
            uses += [(m.start(1), m.group(1)) for m in re.finditer(rf'(?<![\w.]){q}\.([A-Z]\w*)', text)]
        for offset, name in sorted(uses):
            if name == own or name in seen or name not in types:
                continue
            number = text.count("\n", 0, offset) + 1
            if QML_IMPORT.match(lines[number - 1]):
                continue
            seen.add(name)
            defined = types[name]
            broken = crossing(source, Place(self.relative(defined)))
            if broken:
                self.report(path, number, "qml-" + broken[0],
                            f"uses QML type {name} of src/{self.relative(defined)}: {broken[1]}")

    def check_qml_target(self, path, number, source, target, what):
        if not self.inside(target) or os.path.abspath(target) == os.path.abspath(self.src):
            return
        broken = crossing(source, Place(self.relative(os.path.join(target, "-"))))
        if broken:
            self.report(path, number, "qml-" + broken[0], f"{what}: {broken[1]}")

    def run(self):
        types = self.qml_types()
        modules = self.qml_modules()
        for path in self.files:
            relative = self.relative(path)
            if not path.endswith((".h", ".cpp", ".qml")):
                continue
            if Place(relative).rank is None:
                if "/" in relative:
                    self.report(path, 1, "layer",
                                f"folder '{relative.split('/')[0]}' has no layer in scripts/check_layers.py")
                continue
            lines = read_lines(path)
            if path.endswith(".qml"):
                self.check_qml(path, lines, types, modules)
            else:
                self.check_includes(path, lines)
        return self.problems


def read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as handle:
        return handle.readlines()


def strip_qml(lines):
    """The QML text with comments and string literals blanked, lines kept."""
    text = "".join(lines)
    out = []
    i = 0
    while i < len(text):
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = len(text) if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = len(text) if end < 0 else end + 2
        elif text[i] in "\"'`":
            end = i + 1
            while end < len(text) and text[end] != text[i]:
                end += 2 if text[end] == "\\" else 1
            end = min(end + 1, len(text))
        else:
            out.append(text[i])
            i += 1
            continue
        out.append("".join(c if c == "\n" else " " for c in text[i:end]))
        i = end
    return "".join(out)


def main(root):
    problems = Tree(root).run()
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} use(s) break the layering; allowed order: "
              + " <- ".join("/".join(f) for f in LAYERS)
              + f"; a page area of src/{SCREENS} uses only itself, src/{SCREENS}/{SHARED_AREA} and the layers below")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
