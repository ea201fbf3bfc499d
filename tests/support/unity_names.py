#!/usr/bin/env python3
"""Names that two sources of one library define file-locally (in an unnamed namespace, static, or
as a macro) in the same enclosing namespace: compiled together in one unity batch, they would
collide or, worse, overload each other silently."""
import re, sys, collections, pathlib
decl = re.compile(r'^(?:template\s*<[^>]*>\s*)?(?:(?:static|constexpr|const|inline|extern)\s+)*'
                  r'(?:(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)|using\s+(\w+)\s*=|'
                  r'[\w:<>,\*&\s]*?[\s\*&](\w+)\s*(?:\(|\{|=|;|\[))')
def names(path):
    out = set(); depth = 0; stack = []  # (depth at which it opened, name or None for unnamed)
    text = path.read_text()
    # Comments, strings and characters in one pass, so that none is taken for the start of
    # another ("http://", '"', R"(...)").
    token = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    def blank(m):
        t = m.group(0)
        if t.startswith('//'): return ''
        lines = '\n' * t.count('\n')  # each line keeps its number
        if t.startswith('/*'): return lines
        return ("''" if t[0] == "'" else '""') + lines
    text = token.sub(blank, text)
    for line in text.split('\n'):
        m = re.match(r'#\s*define\s+(\w+)', line)
        if m: out.add('#' + m.group(1))
        atns = depth == (stack[-1][0] + 1 if stack else 0)
        inanon = atns and stack and stack[-1][1] is None
        path_ = '::'.join(n for _, n in stack if n)
        if atns and line[:1].strip() and not line.startswith(('#', '}', 'namespace', 'using namespace')):
            m = decl.match(line)
            if m:
                n = next(g for g in m.groups() if g)
                head = line.split('(')[0]
                if (inanon or re.match(r'(?:constexpr\s+|const\s+)*static\b', line)) and '::' + n not in head:
                    out.add((path_ + '::' if path_ else '') + n)
        m = re.match(r'\s*namespace\s*(\w*)\s*\{', line)
        if m: stack.append((depth, m.group(1) or None))
        for ch in line:
            if ch == '{': depth += 1
            elif ch == '}':
                depth -= 1
                if stack and depth == stack[-1][0]: stack.pop()
    return out
# Usage: unity_names.py FOLDER... [-- FOLDER...]...: the folders of one library, libraries apart
# separated by "--". Prints each name defined file-locally by more than one source of a library.
def clashes(folders):
    seen = collections.defaultdict(list)
    for d in folders:
        for p in sorted(pathlib.Path(d).rglob('*.cpp')):
            for n in names(p): seen[n].append(str(p))
    return {n: f for n, f in seen.items() if len(f) > 1}
groups = [[]]
for a in sys.argv[1:]:
    if a == '--': groups.append([])
    else: groups[-1].append(a)
bad = {}
for g in groups: bad.update(clashes(g))
for n, f in sorted(bad.items()): print(n, ' '.join(f))
sys.exit(1 if bad else 0)
