"""Prints Class.method for every test method of a unittest module, one a line,
without importing it (so listing needs none of the peers). Test methods a class
inherits from a class of the same file count for it too."""
import ast
import sys


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        tree = ast.parse(f.read())
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}

    def tests_of(name, seen=()):
        node = classes.get(name)
        if node is None or name in seen:
            return []
        own = [n.name for n in node.body
               if isinstance(n, ast.FunctionDef) and n.name.startswith("test")]
        inherited = [t for base in node.bases if isinstance(base, ast.Name)
                     for t in tests_of(base.id, seen + (name,))]
        return inherited + [t for t in own if t not in inherited]

    for name in classes:
        for test in tests_of(name):
            print("%s.%s" % (name, test))


if __name__ == "__main__":
    main()
