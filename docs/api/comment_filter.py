"""Doxygen's input filter for the public headers: their plain comments are their
documentation, so each becomes a doc comment as Doxygen reads it, line for line (so
warnings keep their line numbers):
  - the comment that opens the file documents the file;
  - a comment on lines of its own documents what follows it, and each further function
    declared in the run of lines it heads (up to a blank line or another comment) gets
    its first line: "Setters: the value is copied" documents every setter;
  - a comment after code on its line documents that code (a member, a value);
  - a section rule ("// ---- files ----") stays a plain comment.
"""
import re
import sys

RULE = re.compile(r"^\s*(//|/\*)\s*----")
TRAILING_LINE = re.compile(r"(\S.*?)\s//\s?(.*)$")
TRAILING_BLOCK = re.compile(r"(\S.*?)\s/\*\s?(.*\*/)\s*$")


def filtered(lines):
    out = []
    opening = True  # still in the file's first comment
    in_block = False
    brief = ""  # first line of the comment heading the current run of declarations
    statements = 0  # statements ended since that comment
    at_statement_start = True
    for i, line in enumerate(lines):
        stripped = line.lstrip()
        indent = line[: len(line) - len(stripped)]
        if in_block:
            out.append(line)
            in_block = "*/" not in line
            continue
        if RULE.match(line):
            out.append(line)
            opening, brief = False, ""
            continue
        if stripped.startswith("//"):
            if not (i > 0 and lines[i - 1].lstrip().startswith("//")):
                brief, statements = stripped[2:].strip(), 0
            nxt = lines[i + 1].lstrip() if i + 1 < len(lines) else ""
            end = " \\file" if opening and not nxt.startswith("//") else ""
            out.append(indent + "///" + stripped[2:] + end)
            at_statement_start = True
            continue
        if stripped.startswith("/*"):
            brief, statements = stripped[2:].split("*/")[0].strip(" *"), 0
            closed = "*/" in line
            body = stripped[2:]
            if opening:
                if closed:
                    body = body.replace("*/", " \\file */", 1)
                else:
                    j = i + 1
                    while j < len(lines) and "*/" not in lines[j]:
                        j += 1
                    if j < len(lines):
                        lines[j] = lines[j].replace("*/", "\\file */", 1)
            out.append(indent + "/**" + body)
            in_block = not closed
            opening, at_statement_start = False, True
            continue
        if stripped:
            opening = False
        # A statement ends here: a declaration, or a function defined on one line.
        ends = line.rstrip().endswith(";") or ("{" in line and line.rstrip().endswith("}"))
        if TRAILING_LINE.search(line):
            line = TRAILING_LINE.sub(lambda m: m.group(1) + " ///< " + m.group(2), line)
        elif TRAILING_BLOCK.search(line):
            line = TRAILING_BLOCK.sub(lambda m: m.group(1) + " /**< " + m.group(2), line)
        elif brief and ends and at_statement_start and statements > 0 and "(" in line \
                and not stripped.startswith("#"):
            line += " ///< " + brief
        if not stripped:
            brief = ""
        if ends:
            statements += 1
        at_statement_start = (not stripped or stripped.startswith("#")
                              or line.rstrip().endswith((";", "{", "}")) or ends)
        out.append(line)
    return out


def main(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    sys.stdout.write("\n".join(filtered(lines)))


if __name__ == "__main__":
    main(sys.argv[1])
