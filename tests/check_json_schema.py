#!/usr/bin/env python3
"""Checks JSON documents against a JSON Schema.

usage: check_json_schema.py [--lines] SCHEMA FILE...

Each FILE must be strict JSON (no NaN, no duplicate keys, valid UTF-8) and valid against SCHEMA; with
--lines each FILE is JSON Lines, every line one such document, and a file with none fails.
Prints one line per problem; exit 0 when every file passes, 1 otherwise, 2 on a usage error.
"""
import json
import sys

import jsonschema


def strict_pairs(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError("duplicate key: %r" % key)
        seen[key] = value
    return seen


def reject_constant(name):
    raise ValueError("not JSON: %s" % name)


def parse_strict(text):
    return json.loads(text, object_pairs_hook=strict_pairs, parse_constant=reject_constant)


def load_strict(path, lines):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")  # raises on bytes that are not UTF-8
    if not lines:
        return [("", parse_strict(text))]
    documents = [("line %d" % n, parse_strict(line)) for n, line in enumerate(text.splitlines(), 1) if line.strip()]
    if not documents:
        raise ValueError("no document to check")
    return documents


def main(argv):
    lines = len(argv) > 1 and argv[1] == "--lines"
    if lines:
        argv = argv[:1] + argv[2:]
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    failed = False
    for path in argv[2:]:
        try:
            documents = load_strict(path, lines)
        except (UnicodeDecodeError, ValueError) as e:
            print("%s: not strict UTF-8 JSON: %s" % (path, e))
            failed = True
            continue
        for line, document in documents:
            for error in validator.iter_errors(document):
                where = "/".join(str(p) for p in error.absolute_path)
                print("%s:%s /%s: %s" % (path, line, where, error.message[:300]))
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
