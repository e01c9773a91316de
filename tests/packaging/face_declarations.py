"""The functions that the installed headers declare and the library must define, read from
clang's JSON dump of them (-Xclang -ast-dump=json -Xclang -ast-dump-filter=spf, a run of JSON
objects, one for each declaration whose name holds "spf"): one mangled name a line on standard
output. Functions defined in the headers (inline, constexpr, templates, defaulted or deleted)
are left out, since a consumer compiles its own copies. A name of the C++ face outside the
inline namespace spf::v0, or a v0 that is not inline, is reported on standard error, and the
status is then 1.

Usage: python3 face_declarations.py < DUMP"""

import json
import re
import sys

FUNCTIONS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl",
             "CXXConversionDecl"}
# Kinds that carry no function of their own to export.
SKIPPED = {"FunctionTemplateDecl", "ClassTemplateDecl", "ClassTemplatePartialSpecializationDecl",
           "ClassTemplateSpecializationDecl", "TypeAliasTemplateDecl"}

names = set()
problems = []


def has_body(node):
    return any(child.get("kind") == "CompoundStmt" for child in node.get("inner", []))


def walk(node, scope):
    kind = node.get("kind")
    name = node.get("name", "")
    if kind in SKIPPED or node.get("isImplicit"):
        return
    if kind == "NamespaceDecl":
        if scope == ["spf"] and name != "v0":
            problems.append(f"namespace spf::{name} is outside the ABI namespace spf::v0")
        if scope == ["spf"] and name == "v0" and not node.get("isInline"):
            problems.append("namespace spf::v0 is not inline")
        for child in node.get("inner", []):
            walk(child, scope + [name])
        return
    if scope == ["spf"]:
        problems.append(f"spf::{name or kind} is outside the ABI namespace spf::v0")
        return
    if kind == "LinkageSpecDecl" or (kind == "CXXRecordDecl" and node.get("completeDefinition")):
        for child in node.get("inner", []):
            walk(child, scope + ([name] if kind == "CXXRecordDecl" else []))
        return
    if kind not in FUNCTIONS:
        return
    if scope[:2] != ["spf", "v0"] and not (scope == [] and name.startswith("txtwalk_spf_")):
        return
    if (node.get("inline") or node.get("constexpr") or node.get("explicitlyDefaulted")
            or node.get("explicitlyDeleted") or has_body(node)):
        return
    names.add(node.get("mangledName", name))


text = sys.stdin.read()
for chunk in re.split(r"(?m)^(?=\{)", text):
    if chunk.strip():
        # The filter also dumps each nested declaration alone, without the namespaces around
        # it: walked from the top, such a copy adds nothing.
        walk(json.loads(chunk), [])
for name in sorted(names):
    print(name)
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
