#!/usr/bin/env python3
"""The guide and its picture folder agree: every picture the guide names exists, and every
picture in the folder is named by the guide (a picture no section shows any more is stale).
Every picture README.md names exists.

With --shots PROGRAM: the picture program makes exactly the guide's pictures (its --list), so
a picture added to the guide without a way to make it fails, and so does one the program still
makes after the guide dropped it."""
import argparse
import pathlib
import re
import subprocess
import sys


def named_pictures(text):
    return set(re.findall(r"!\[[^\]]*\]\(([^)\s]+)", text)) | set(re.findall(r'<img[^>]*src="([^"]+)"', text))


def check_folder(docs):
    problems = []
    named = named_pictures((docs / "guide.md").read_text(encoding="utf-8"))
    present = {f"guide/{p.name}" for p in (docs / "guide").glob("*.png")}
    problems += [f"guide.md names {n}, which does not exist" for n in sorted(named) if not (docs / n).is_file()]
    problems += [f"docs/{n} is not named in guide.md" for n in sorted(present - named)]
    readme = docs.parent / "README.md"
    if readme.is_file():
        for n in sorted(named_pictures(readme.read_text(encoding="utf-8"))):
            if not re.match(r"[a-z]+://", n) and not (readme.parent / n).is_file():
                problems.append(f"README.md names {n}, which does not exist")
    return problems


def check_shots(docs, program):
    named = {n for n in named_pictures((docs / "guide.md").read_text(encoding="utf-8")) if n.startswith("guide/")}
    listed = subprocess.run([program, "--list"], check=True, capture_output=True, text=True).stdout.split()
    made = {f"guide/{name}.png" for name in listed}
    problems = [f"guide.md shows {n}, which {pathlib.Path(program).name} cannot make" for n in sorted(named - made)]
    problems += [f"{pathlib.Path(program).name} makes {n}, which guide.md does not show" for n in sorted(made - named)]
    problems += [f"{pathlib.Path(program).name} lists {n} twice" for n in sorted({n for n in listed if listed.count(n) > 1})]
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("docs", type=pathlib.Path)
    parser.add_argument("--shots", help="the picture program, checked instead of the folder")
    args = parser.parse_args()
    problems = check_shots(args.docs, args.shots) if args.shots else check_folder(args.docs)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
