#!/usr/bin/env python3
"""The guide and its picture folder agree: every picture the guide names exists, and every
picture in the folder is named by the guide (a picture no section shows any more is stale)."""
import pathlib
import re
import sys

docs = pathlib.Path(sys.argv[1])
guide = (docs / "guide.md").read_text(encoding="utf-8")
named = set(re.findall(r"!\[[^\]]*\]\(([^)\s]+)", guide)) | set(re.findall(r'<img[^>]*src="([^"]+)"', guide))
present = {f"guide/{p.name}" for p in (docs / "guide").glob("*.png")}
missing = sorted(n for n in named if not (docs / n).is_file())
unnamed = sorted(present - named)
for n in missing:
    print(f"guide.md names {n}, which does not exist")
for n in unnamed:
    print(f"docs/{n} is not named in guide.md")
sys.exit(1 if missing or unnamed else 0)
