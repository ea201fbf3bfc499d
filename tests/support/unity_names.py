#!/usr/bin/env python3
"""Names that two sources of one library define file-locally (in an unnamed namespace, static, or
as a macro) in the same enclosing namespace: compiled together in one unity batch, they would
collide or, worse, overload each other silently.

A `using` at file scope (a using-directive or a using-declaration, in any namespace but a
function's body) is file-local in effect too, yet in a batch it reaches every later source: a name
it brings in meets the file-local names of the other sources of the library. Such a `using` is
reported when a name it brings in is defined file-locally by another source, and when what it
brings in cannot be read here (a namespace from outside the project). The standard library's
literal namespaces are harmless: their names are literal suffixes without an underscore, which
only the standard library may define."""
import re, sys, collections, pathlib
decl = re.compile(r'^(?:template\s*<[^>]*>\s*)?(?:(?:static|constexpr|const|inline|extern)\s+)*'
                  r'(?:(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)|using\s+(\w+)\s*=|'
                  r'[\w:<>,\*&\s]*?[\s\*&](\w+)\s*(?:\(|\{|=|;|\[))')
using_re = re.compile(r'\s*using\s+(namespace\s+)?(::)?([\w:]+)\s*;')
Source = collections.namedtuple('Source', 'local usings declared')
def scan(path):
    """The file's file-local names, its file-scope usings ((namespace or None, name or None),
    each with its line) and every name it declares in a named namespace ({namespace: names})."""
    local = set(); usings = []; declared = collections.defaultdict(set)
    depth = 0; stack = []  # (depth at which it opened, name or None for unnamed)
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
    pending = None  # the start of a declaration that goes on on the next line
    for number, line in enumerate(text.split('\n'), 1):
        m = re.match(r'#\s*define\s+(\w+)', line)
        if m: local.add('#' + m.group(1))
        atns = depth == (stack[-1][0] + 1 if stack else 0)
        inanon = atns and stack and stack[-1][1] is None
        path_ = '::'.join(n for _, n in stack if n)
        if atns and pending is not None and line.strip() and not line.lstrip().startswith('#'):
            line = pending + ' ' + line.strip()
        pending = None
        if atns:
            m = using_re.match(line)
            if m: usings.append(((m.group(3) if m.group(1) else None, None if m.group(1) else m.group(3)), number))
        if atns and line[:1].strip() and not line.startswith(('#', '}', 'namespace', 'using namespace')):
            # A declaration whose name is on a later line (a return type on a line of its own,
            # "template <...>" above it): read it as one line.
            if not re.search(r'[(){};=\[]', line) and not using_re.match(line):
                pending = line
                continue
            m = decl.match(line)
            if m:
                n = next(g for g in m.groups() if g)
                head = line.split('(')[0]
                if '::' + n not in head:
                    if inanon or re.match(r'(?:template\s*<[^>]*>\s*)?(?:constexpr\s+|const\s+)*static\b', line):
                        local.add((path_ + '::' if path_ else '') + n)
                    if path_ and not inanon:
                        declared[path_].add(n)
        m = re.match(r'\s*namespace\s*([\w:]*)\s*\{', line)
        if m: stack.append((depth, m.group(1) or None))
        for ch in line:
            if ch == '{': depth += 1
            elif ch == '}':
                depth -= 1
                if stack and depth == stack[-1][0]: stack.pop()
    return Source(local, usings, declared)
def bare(name): return name.lstrip('#').split('::')[-1]
def check(groups):
    """{what: [where...]} for every clash in the libraries `groups` (each a list of folders)."""
    sources = {}
    for d in (d for g in groups for d in g):
        for p in sorted(pathlib.Path(d).rglob('*')):
            if p.suffix in ('.cpp', '.h') and p not in sources: sources[p] = scan(p)
    # What each named namespace of the project declares, headers and sources together.
    namespaces = collections.defaultdict(set)
    for s in sources.values():
        for ns, names in s.declared.items(): namespaces[ns] |= names
    bad = {}
    for g in groups:
        files = [p for d in g for p in sorted(pathlib.Path(d).rglob('*.cpp'))]
        seen = collections.defaultdict(list)
        for p in files:
            for n in sources[p].local: seen[n].append(str(p))
        bad.update({n: f for n, f in seen.items() if len(f) > 1})
        for p in files:
            for (ns, one), number in sources[p].usings:
                where = '%s:%d' % (p, number)
                if ns is not None and re.fullmatch(r'std::(?:\w+_)?literals(?:::\w+_literals)?', ns): continue
                target = ns if ns is not None else one.rsplit('::', 1)[0]
                if target.split('::')[0] == 'std' or target not in namespaces:
                    bad['using ' + (ns or one)] = [where, '(what it brings in cannot be read here)']
                    continue
                brought = namespaces[target] if ns is not None else {one.rsplit('::', 1)[1]}
                for q in files:
                    if q == p: continue
                    met = sorted(n for n in sources[q].local if bare(n) in brought)
                    if met: bad['using ' + (ns or one) + ' meets ' + ', '.join(met)] = [where, str(q)]
    return bad
# The shapes the check must see, each in a library of its own: it is checked on them first.
SAMPLES = {
    'return type on its own line': ({
        'a.cpp': 'namespace {\nint\nlabel(int v) { return v; }\n}\n',
        'b.cpp': 'namespace {\nQString\n    label(double v) { return {}; }\n}\n'}, ['label']),
    'static, template above it': ({
        'a.cpp': 'template <typename T>\nstatic T\npick(T v) { return v; }\n',
        'b.cpp': 'static int pick(int v) { return v; }\n'}, ['pick']),
    'using-directive': ({
        'tools.h': 'namespace tools {\nQString describe(int v);\n}\n',
        'a.cpp': '#include "tools.h"\nusing namespace tools;\n',
        'b.cpp': 'namespace {\nQString describe(double v) { return {}; }\n}\n'}, ['using tools meets describe']),
    'using-declaration': ({
        'tools.h': 'namespace tools {\nQString describe(int v);\n}\n',
        'a.cpp': 'namespace {\nusing tools::describe;\n}\n',
        'b.cpp': 'static QString describe(double v) { return {}; }\n'}, ['using tools::describe meets describe']),
    'a namespace that cannot be read': ({
        'a.cpp': 'using namespace std::chrono;\n'}, ['using std::chrono']),
    'harmless': ({
        'a.cpp': 'using namespace std::chrono_literals;\nnamespace {\nint\nlabel(int v) { return v; }\n}\n',
        'b.cpp': 'namespace {\nvoid f() {\n    using namespace std::chrono;\n}\n}\nint\nlabel(int v) { return v; }\n'}, []),
}
def selftest():
    import tempfile
    failed = []
    for what, (files, expected) in SAMPLES.items():
        with tempfile.TemporaryDirectory() as d:
            for name, text in files.items(): (pathlib.Path(d) / name).write_text(text)
            found = sorted(check([[d]]))
            if found != expected: failed.append('%s: found %s, expected %s' % (what, found, expected))
    return failed
# Usage: unity_names.py FOLDER... [-- FOLDER...]...: the folders of one library, libraries apart
# separated by "--". Prints each name defined file-locally by more than one source of a library,
# and each file-scope using that brings a name into them.
if __name__ == '__main__':
    failed = selftest()
    for f in failed: print('unity_names.py does not see its own sample:', f)
    if failed: sys.exit(2)
    groups = [[]]
    for a in sys.argv[1:]:
        if a == '--': groups.append([])
        else: groups[-1].append(a)
    bad = check(groups)
    for n, f in sorted(bad.items()): print(n, ' '.join(f))
    sys.exit(1 if bad else 0)
