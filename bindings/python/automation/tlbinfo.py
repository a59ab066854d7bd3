"""Prints the members of a registered Automation class, as its type information describes them.

    python3 -m automation.tlbinfo PROGID_OR_CLSID
    python3 -m automation.tlbinfo --help

The type library is read from the class's server library without loading it (an object is
created only when the library carries none).
"""

import argparse
import sys

from . import Error, describe_class


def parameter_text(name, type_name, flags, default):
    attributes = list(flags)
    if default is not None:
        attributes.append(f"defaultvalue({default!r})")
    prefix = f"[{', '.join(attributes)}] " if attributes else ""
    return f"{prefix}{type_name}{' ' + name if name else ''}"


def member_line(member):
    params = ", ".join(parameter_text(*p) for p in member["params"])
    hidden = "  (hidden)" if member["hidden"] else ""
    call = "" if member["kind"] == "property" else f"({params})"
    return f"  0x{member['memid']:08X}  {member['kind']:<10} {member['returns']} {member['name']}{call}{hidden}"


def describe(target):
    info = describe_class(target)
    lines = [f"{info['progid']}  {info['clsid']}"]
    library = info.get("library")
    heading = f"coclass {info['name']}" if info["name"] else "class"
    if library:
        heading += f"  (library {library['name']} {library['major']}.{library['minor']} {library['libid']}"
        heading += f": {library['doc']})" if library["doc"] else ")"
    lines.append(heading)
    for interface in info["interfaces"]:
        flags = [f for f in ("default", "source") if interface[f]]
        lines.append("")
        lines.append(f"{'[' + ', '.join(flags) + '] ' if flags else ''}{interface['kind']} {interface['name']} "
                     f"{interface['iid']}")
        lines.extend(member_line(m) for m in interface["members"])
    return "\n".join(lines)


def parser():
    p = argparse.ArgumentParser(
        prog="python3 -m automation.tlbinfo",
        description="Prints the interfaces and members of a registered Automation class, as its type "
                    "information describes them. The type library is read from the class's server library "
                    "without loading it (an object is created only when the library carries none).",
        epilog="Exit status: 0 when the class was described, 1 when it could not be (not registered, no "
               "type information), 2 for a bad command line.")
    p.add_argument("target", metavar="PROGID_OR_CLSID",
                   help="a programmatic identifier (NUVA.ODBCConnection) or a CLSID in braces")
    return p


def main(argv):
    arguments = parser().parse_args(argv[1:])  # a bad command line: usage and exit status 2
    try:
        print(describe(arguments.target))
    except Error as error:
        print(f"tlbinfo: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
