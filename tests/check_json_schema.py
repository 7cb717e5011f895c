#!/usr/bin/env python3
"""Checks every line of a JSON Lines file against a JSON Schema.

usage: check_json_schema.py SCHEMA LINES
Exit status 0 when every line is a JSON document the schema accepts, 1 otherwise (each fault named
on standard error), 2 on a usage error.
"""
import json
import sys

import jsonschema


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)
    faults = 0
    checked = 0
    # Strict UTF-8: a byte that is no UTF-8 is a fault of the writer, not something to read around.
    with open(argv[2], encoding="utf-8", errors="strict") as f:
        for number, line in enumerate(f, 1):
            try:
                document = json.loads(line)
            except ValueError as e:
                print(f"line {number}: not JSON: {e}", file=sys.stderr)
                faults += 1
                continue
            for error in validator.iter_errors(document):
                print(f"line {number}: {error.message}", file=sys.stderr)
                faults += 1
            checked += 1
    if checked == 0:
        print("no document to check", file=sys.stderr)
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
